// The program's seam to the file system for what the units, the catalog sort,
// the function-key file and the KRD file table share: where temporary files
// go, whether a file exists, which file on disk a name reaches, and
// replacing a file whole so that a failed write never leaves it half written.
// Names are trimmed of trailing blanks, except a WholeName; a name holding a
// NUL reaches no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file name taken as given, blanks at its end included: a name the user
// gave whole (a command-line value), in which a blank at the end is part of
// the name. A name passed as plain text is taken up to its last non-blank.
struct WholeName {
    std::string_view text;
};

// The directory for temporary files: TMP, else TMPDIR, else /tmp; never
// empty, without a trailing '/' unless it is "/".
std::string temp_directory();

// True when a file (not a directory) of that name exists.
bool file_exists(std::string_view name);

// The absolute name of the file a name reaches, with every symbolic link
// and "." and ".." resolved; empty when it cannot be resolved.
std::string real_path(std::string_view name);

// The real folder of the file a name reaches, found folder by folder (for a
// real path longer than the system resolves in one name): `folder` a
// descriptor of that folder (O_PATH, close-on-exec; the caller closes it),
// `leaf` the file's name in it, `path` the whole real path as text. Every
// symbolic link on the way is followed (at most 40), "." and ".." as the
// system takes them. False, with nothing held open, when it cannot be
// resolved.
bool real_folder(std::string_view name, int& folder, std::string& leaf, std::string& path);

// The file on disk a name reaches: two names of one file (a relative and an
// absolute path, a link) give equal identities.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;    // false: no such file
    bool regular = false;  // a regular file (not a device, pipe or directory)
};
// The process's file-mode creation mask (the umask), read and put back.
uint32_t creation_mask();

FileIdentity file_identity(std::string_view name);
// The file an open descriptor reaches.
FileIdentity descriptor_identity(int fd);

// True when the name reaches a regular file whose first bytes are `bytes`.
bool file_begins_with(std::string_view name, std::string_view bytes);
bool file_begins_with(WholeName name, std::string_view bytes);
// Both known and the same file.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// Where a name leads: the file it reaches or, while it reaches none, the
// folder in which a file of that name would be created and its name there
// (no folder for a name the system cannot see, or whose folder is not
// there). A symbolic link that reaches no file leads where the file it
// names would be created: its chain is followed, each link read from its
// own folder. Finding it looks at the name (and its links) and at its
// folder, never at each folder above: the cost is the same at any depth.
struct FilePlace {
    FileIdentity id;
    FileIdentity folder;  // while id is not known
    std::string leaf;
};
FilePlace file_place(std::string_view name);
FilePlace file_place(WholeName name);
// The place of an open descriptor (its file; no path).
FilePlace descriptor_place(int fd);
// True when both reach one regular file, or neither reaches a file yet and
// both would create one. Two names of one device (/dev/null) are not one
// file here: writing both loses nothing.
bool same_place(const FilePlace& a, const FilePlace& b);

// Replaces a file whole: every file a run rewrites (a report, a table, a
// catalog, the function-key and macro files) gives way only to a whole new
// one. The new contents go to a new file made exclusive beside the target
// (its name followed by "." and six characters), with the target's
// permission bits and, where the system lets it, its owner and group (a new
// target: 0666 less the umask); commit() flushes it to disk and renames it
// over the target. Until then, and on any failure, the target stays as it
// was and the new file goes, on every path: a stop signal and the end of
// the run remove one not yet committed (stop_removes_file,
// support/units.h). Where the folder takes no new file (no write
// permission, a name too long for it) but the target is there and can be
// written, the target itself is written, emptied first ("in place"); where
// the folder lets no other file take the target's place (a sticky folder,
// another user's file), commit copies the new contents into the target when
// it can be written. A failed flush, copy or rename is a failed write:
// commit() is false and problem() says why.
class FileReplacement {
public:
    FileReplacement() = default;
    // open(target, true).
    explicit FileReplacement(std::string_view target);
    // discard().
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Begins replacing target (trailing blanks dropped). follow_link: a
    // symbolic link is followed, so the file it points to is the one
    // replaced; otherwise the name is replaced as it stands, and written in
    // place only when it holds a regular file of one link (never through a
    // link). False when nothing can be written: the name holds no regular
    // file, or no new file can be made and the target cannot be written in
    // place; problem() then says why.
    // Writes: the file system, the table of files a stop removes.
    bool open(std::string_view target, bool follow_link = true);

    bool ready() const { return fd_ >= 0; }
    // True when the target itself is written.
    bool in_place() const { return ready() && temp_.empty(); }
    // The name of the file written: the new file's, or the target's.
    const std::string& temp_name() const { return temp_.empty() ? target_ : temp_; }
    // A descriptor of the file written, open for reading and writing, for a
    // unit or a stream to own; -1 when not ready (or none can be had).
    int32_t new_handle() const;
    // Puts the written file in the target's place once it is on disk: false
    // when it could not (problem() says why), the target then as it was
    // (unless written in place) and the new file gone. Whatever wrote the
    // file has written out what it holds.
    // Writes: the file system, the table of files a stop removes.
    bool commit();
    // The new file goes; the target stays as it was (written in place: as
    // written so far).
    void discard();
    // Settles the file through the unit that took its handle (new_handle):
    // the unit's output is written out and, unless keep_open, the unit
    // closed; then commit() when every write out of the unit went, else
    // discard() with problem() naming the failed write. False when the file
    // did not take its place; the unit is then closed in any case.
    // Writes: the unit, the file system, the table of files a stop removes.
    bool settle_unit(int32_t unit, bool keep_open = false);
    // Why open or commit failed: the target's name, ": " and the reason.
    const std::string& problem() const { return problem_; }

private:
    bool fail(int error, std::string_view why = {});
    int copy_in_place();

    std::string name_;    // as given, for messages
    std::string target_;  // the path replaced
    std::string temp_;    // the new file; empty in place
    std::string problem_;
    int32_t fd_ = -1;
    int stop_slot_ = -1;
    bool follow_ = true;
};
