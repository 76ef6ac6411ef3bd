// Files the run comes to write as it goes: a catalog and its lock file, a
// report, a tabulation file, a KRD file's journal. Each is checked, when the
// run comes to write it, against the run's own files: those named at
// start-up (the input, the listing, the table, the logs, the preprocessor's
// files, the help file, the selective list) and every file a unit holds
// open, by the file itself through any name, or by the place a file not yet
// made will take. A file the run would write over one of them is refused,
// never written.
//
// A side file (made beside a user's file: a catalog, its lock file, a
// report, a journal) is made new and exclusive, never through a link, with
// permission bits no wider than those of the file it serves; one found there
// is taken only when it is a regular file of one link, opened without
// following a link and without waiting on a device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/platform.h"  // WholeName

// The first bytes of every KRD file (root word 1): a file that begins with
// them holds records that writing it would lose.
constexpr std::string_view kKrdFileMark = "ZKRD";

// A KRD file's journal is named after the file with this appended.
constexpr std::string_view kKrdJournalSuffix = "-journal";

// True when name (trailing blanks dropped) is the journal's name of some KRD
// file: it ends in "-journal" after a stem that a KRD file can be named (of
// at least five characters, the fourth from the end a ".").
bool names_krd_journal(std::string_view name);

// Records one of the run's own files under its keyword ("INPUT", "OUTPUT",
// "TABFILE", ...: named at start-up; or a role such as "catalog lock", a
// file the run holds open without a unit): written, the run writes it (so it
// collides also while it is not made yet); otherwise it collides only while
// it is there. A keyword recorded again takes the new name (a TABFILE
// command); an empty name drops it. The name is taken up to its last
// non-blank, a WholeName whole.
// Writes: the table of the run's files.
void set_run_file(std::string_view keyword, std::string_view name, bool written);
void set_run_file(std::string_view keyword, WholeName name, bool written);
// Forgets every file recorded (tests).
void forget_run_files();

// The one check against the run's own files: the one that the file at
// `place` is, as the end of a sentence that names the file: "the OUTPUT
// file" (one start-up named, by its place), "standard output", "a file the
// run has open" (a unit holding it); empty when none. own: the keyword of
// the run's file the place is meant to be, and own_unit the unit that is to
// take it: both are passed over.
// Reads: the table of the run's files, the unit table, the file system.
std::string run_file_at(const FilePlace& place, std::string_view own = {}, int own_unit = -1);

// What writing the file `name` would write over, as the end of a sentence
// that names the file: one of the run's own files (run_file_at), or "a KRD
// file"; empty when nothing. own and own_unit as run_file_at's. The name
// is taken up to its last non-blank, a WholeName whole.
// Reads: the table of the run's files, the unit table, the file system.
std::string run_file_clash(std::string_view name, std::string_view own = {}, int own_unit = -1);
std::string run_file_clash(WholeName name, std::string_view own = {}, int own_unit = -1);

// How a side file is made.
enum class SideFileWay {
    // Kept in place: a missing file is made new and exclusive; one there is
    // opened as it is, to be read and written in place.
    kMakeOrOpen,
    // Only new: a missing file is made new and exclusive; one there is
    // refused (the system's reason EEXIST).
    kMakeNew,
    // Replaced whole (FileReplacement, support/platform.h): the new
    // contents go to a file made new and exclusive beside it, which commit
    // puts in its place once whole and on disk; until then, and whenever
    // that fails, the file there stays as it was. Where the folder takes
    // no new file, or lets none take the file's place, the file there is
    // written in place when it can be.
    kReplace,
};

// One side file being written. The handle (a descriptor open for reading
// and writing, IHANDL of support/filehandle.h) belongs to whoever takes it
// (a unit, the file layer), which closes it.
class SideFile {
public:
    SideFile() = default;
    // An uncommitted replacement, and a file made but neither kept nor
    // committed, are removed.
    ~SideFile();
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    // Opens name (trailing blanks dropped) as way says. serves: the file
    // whose permission bits bound those of a file made new (empty: none; the
    // umask applies in any case); a replacement keeps the bits of the file
    // it replaces. False when it is refused (run_file_clash, a link, not a
    // regular file of one link) or the system refuses it; problem() then
    // says why.
    // Reads: as run_file_clash. Writes: the file system.
    bool open(std::string_view name, std::string_view serves, SideFileWay way);

    int32_t handle() const { return handle_; }
    // True when this open made the file (a new file, or a replacement
    // that is not written in place).
    bool made() const { return made_; }
    // The name written to: the replacement's own name until commit, else
    // the file's.
    const std::string& written_name() const { return replacing_ ? replacement_.temp_name() : name_; }
    // True when the open was refused as another of the run's files, a link
    // or not a regular file of one link (no system error).
    bool refused() const { return refused_; }
    // True when it was refused as another of the run's files
    // (run_file_clash): writing it would have written over that one.
    bool clashed() const { return clashed_; }
    // Why the open failed, as "<name> is the OUTPUT file" or "<name>: <the
    // system's reason>".
    const std::string& problem() const { return problem_; }
    // The message line of a refused or failed open:
    // " ERROR - FILE NOT WRITTEN: " and problem().
    std::string message() const;

    // The file stays: a replacement takes the file's name once on disk, a
    // file made new is kept. False when the replacement cannot take the
    // name (it is removed; the file there stays as it was); problem() then
    // says why.
    bool commit();
    // Removes what this open made (the file made new, or the replacement),
    // whether or not its handle is still open; a file found there stays.
    void discard();
    // Settles the file through the unit that took its handle: the unit's
    // output is written out and, unless keep_open, the unit closed; then
    // commit() when every write out of the unit went, else discard() with
    // problem() naming the failed write. False when the file did not take
    // its place; the unit is then closed in any case.
    // Writes: the unit, the file system.
    bool settle_unit(int32_t unit, bool keep_open = false);

private:
    std::string name_;
    FileReplacement replacement_;
    bool replacing_ = false;
    std::string problem_;
    int32_t handle_ = -1;
    bool made_ = false;
    bool refused_ = false;
    bool clashed_ = false;
    bool settled_ = true;
};
