// The journal of a KRD disk file: its name, its format byte by byte, and
// the safe ways to look at, read, create, rewrite, mark ended and remove it.
// When an update writes it and what a process does with one it finds is the
// update's owner's (update.h).
//
// Name. The journal lies beside the file's real path (symbolic links
// resolved when the file is opened, folder by folder when the real path is
// longer than the system takes in one name) and is named after it with
// "-journal" appended ("/data/x.krd-journal"), which no KRD file, catalog
// (".krc", ".krk", ".krn") or new file under construction
// ("name.krd.XXXXXX") can be named. So every name of a file that resolves
// to it finds its journal; a hard link of the file (another real path)
// finds none, and a file whose update count carries a mark is then read as
// it stands, with a warning, until the journal is back (update.h).
//
// Format, version 2. The journal's own fields are little-endian whatever
// machine wrote them; the record images are the file's own bytes, in the
// file's byte order, as the file holds or will hold them. So a file and its
// journal moved together to a machine of the other byte order still belong
// together.
//
//   offset  bytes  field
//        0      8  magic "KRDJNL02" (its last two characters: the version)
//        8      4  state: "LIVE" while the update may still have to be
//                  written into the file, "DONE" once it is in the file and
//                  flushed (the one field rewritten in place)
//       12      4  the header's bytes: 80
//       16      8  checksum of bytes 24 to the end (the length below)
//       24      8  length: the journal's bytes (header, roots, runs)
//       32      8  update id: random, unique to the update, never 0 and
//                  never the id the file held before it: written into root
//                  words 58-59 with the mark, in one write, and held there
//                  by the root after the update
//       40      4  root word 56 before the update (its value)
//       44      4  the update's mark: word 56 while the update is written
//       48      4  the final count: word 56 once the update is whole
//       52      4  the number of runs
//       56      4  root word 6 once the update is whole: the file's size in
//                  words (first free word), which every run lies inside
//       60      4  flags: bit 0, the runs hold the images of the space the
//                  update added past the file's end (shared access); else
//                  that space is written before the journal and its runs are
//                  held by the file (below); other bits 0
//       64      8  checksum (as below) of the 512-byte images of the records
//                  of the runs held by the file, in order, as the file holds
//                  them (each 508 bytes and 4 zero bytes; 0 when none)
//       72      8  the file's key: its device and inode as the update found
//                  them, mixed (krd_journal_file_key; never 0): the update
//                  wrote its id with the mark. 0 in the journals of an
//                  earlier build, whose update wrote the mark into word 56
//                  alone
//       80    512  the root record (record 1) before the update, as the file
//                  held it: 508 bytes and 4 zero bytes
//      592    512  the root record after the update, with the final count in
//                  word 56 and the update id in words 58-59
//     1104         runs, in ascending order of record, none overlapping
//                  another, none holding record 1: each its first record (4)
//                  and its number of records (4, at most 2^31 - 1), then 512
//                  bytes for each record (508 bytes of its words, 4 zero
//                  bytes); a number with its top bit set is a run the file
//                  holds (the new space, written before the journal): no
//                  images follow it, and the journal applies only while the
//                  file holds those records as the checksum at 64 says
//
// The checksum, in four lanes (all modulo 2^64): lane k (k = 0..3) starts
// at 0x6A09E667F3BCC908 xor the number of bytes covered xor k; the i-th
// whole 8-byte group g of the bytes (i = 0, 1, ...), read little-endian,
// goes into lane i mod 4: h = (h xor g) x 0x9E3779B97F4A7C15, then
// h = h xor (h >> 29); each byte b left over goes into lane 0:
// h = (h xor b) x 0x100000001B3. Then h = lane 0, and for lanes 1, 2, 3 in
// turn h = (h xor lane) x 0x9E3779B97F4A7C15, h = h xor (h >> 29); the
// checksum is h xor (h >> 32).
// Version 1 (magic "KRDJNL01") is in the byte order of
// the machine that wrote it: magic (8), length (8), checksum (8) of the
// bytes from 24 to the length, word 56 before the update, the mark and the
// final count as the file holds them (4 each), the number of runs (4), 1
// when the last run is the root record alone (4), 0 (4); then the runs,
// each its first record and number of records (4 each, at most
// kKrdRunLargest) and the records' 512-byte images; the checksum is one
// lane of the rule below (lane 0 alone, ending h xor (h >> 32)). A journal
// of another magic is never applied or removed by this build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"

// Bytes of the header and of each root image; where the runs begin.
constexpr std::size_t kKrdJournalHeader = 80;
constexpr std::size_t kKrdJournalRoots = kKrdJournalHeader;
constexpr std::size_t kKrdJournalRunsFrom = kKrdJournalHeader + 2 * 512;

// A run of consecutive records in the journal: its first record, their
// number, where their bytes lie in the journal, whether the update writes
// them in place (the space an update added is written before the journal),
// and whether the journal holds their images or the file does (`held`).
struct KrdJournalRun {
    int32_t first = 0;
    int32_t n = 0;
    std::size_t at = 0;
    bool in_place = true;
    bool held = false;
};

// The header's values.
struct KrdJournalHead {
    int32_t version = 3;      // 3: this build's; 2: of this format without a key; 1: the first format
    bool live = true;
    uint64_t id = 0;
    int32_t old_count = 0;    // word 56 before the update
    int32_t mark = 0;         // word 56 while it is written
    int32_t count = 0;        // word 56 once it is whole
    int32_t file_size = 0;    // root word 6 once it is whole
    bool new_space = false;   // the runs hold the space added past the old end
    uint64_t space_sum = 0;   // checksum of the records of the runs the file holds
    uint64_t file_key = 0;    // the file's key (0: none, an earlier build's)
    bool root_run = true;     // version 1: the journal holds the root after the update
};

// A journal read and checked: its header, its runs, and its bytes.
struct KrdJournal {
    KrdJournalHead head;
    std::vector<KrdJournalRun> runs;
    std::vector<std::byte> bytes;
    std::size_t after_at = kKrdJournalRoots + 512;  // where the root after the update lies (0: nowhere)

    // The root before the update (none in version 1) and after it (none in a
    // version 1 journal without the root).
    std::span<const std::byte> root_before() const;
    std::span<const std::byte> root_after() const;
    // The 512 bytes of each of the run's records (none for a run the file holds).
    std::span<const std::byte> run_bytes(const KrdJournalRun& run) const;
};

// One open disk file's journal.
struct KrdJournalFile {
    int32_t handle = -1;  // the KRD file's handle
    std::string name;     // the file's real path and "-journal", as the system reaches it
    uint32_t mode = 0;    // the KRD file's permission bits as last seen (the journal's never wider)
    uint64_t key = 0;     // the KRD file's key (krd_journal_file_key)
    std::string shown{};  // the name messages give, when not `name` (a real path too long to reach at once)
    int32_t folder = -1;  // the real folder held open for such a name (-1: none)
    // What the process knows of the journal's file meanwhile, so that an
    // update asks the system only what may have changed: the ended journal
    // the look at an update's begin found, held open for reading and
    // writing until that update reuses it or ends (never past the update
    // lock's release: another process may then rewrite it); and the file
    // last found to be none of the run's own files.
    mutable int32_t ended = -1;
    mutable uint32_t ended_mode = 0;
    mutable FileIdentity checked{};

    // The journal's name as messages give it.
    const std::string& named() const { return shown.empty() ? name : shown; }
};

// KRDJNL: the journals of the open disk files.
struct KrdJournalBlock {
    std::vector<KrdJournalFile> files;
};
extern KrdJournalBlock KRDJNL;

// The file opened under `handle` by the name krd_name: its journal is its
// real path's name with "-journal", with permission bits no wider than the
// file's. A real path longer than the system takes in one name is found
// folder by folder, and the journal reached through that folder, held open;
// a name that cannot be resolved at all leaves the file without a journal
// (krd_journal_of gives the name it could not resolve, `name` empty).
// Reads: the file system (the real path, the file's mode and identity).
// Writes: KRDJNL.files (a folder held open).
void krd_journal_attach(int32_t handle, std::string_view krd_name);

// The file opened under `handle` has the permission bits `bits` now (as its
// descriptor tells, -1 when it cannot): its journal's are never wider from
// here on (a file narrowed while it is open never gets a wider journal).
// Writes: KRDJNL.files.
void krd_journal_follow_mode(int32_t handle, int32_t bits);

// The key of the file open under `handle`: its device and inode, mixed
// (0 when they cannot be had).
// Reads: the file's identity.
uint64_t krd_journal_file_key(int32_t handle);

// The file's handle is about to be closed: its journal is forgotten.
// Writes: KRDJNL.files (a folder held open closed).
void krd_journal_detach(int32_t handle);

// The journal of the handle's file; nullptr when it has none (not a disk
// file the open accepted).
// Reads: KRDJNL.files.
const KrdJournalFile* krd_journal_of(int32_t handle);

// ---- the format -------------------------------------------------------------------

// Places the runs one after the other behind the roots (each run's `at`:
// the byte where its records begin); the journal's whole length.
std::size_t krd_journal_place(std::span<KrdJournalRun> runs);

// Writes the header and the run heads into `bytes` (the journal's whole
// length: the root images and the runs' records already in place) and seals
// it with its checksum.
void krd_journal_seal(std::span<std::byte> bytes, std::span<const KrdJournalRun> runs, const KrdJournalHead& head);

// The checksum of the bytes as the format above defines it.
uint64_t krd_journal_checksum(std::span<const std::byte> bytes);

// The same checksum over bytes that come in parts: `total` bytes in all,
// every part but the last a multiple of 8 bytes.
class KrdJournalSum {
public:
    explicit KrdJournalSum(std::size_t total);
    void add(std::span<const std::byte> part);
    // The same for a record's 512-byte image as a little-endian machine
    // holds it unreversed: its 127 words in memory, then 4 zero bytes.
    void add_record(const std::array<int32_t, 127>& words);
    uint64_t value() const;

private:
    std::array<uint64_t, 4> h_;
    std::size_t lane_ = 0;  // the lane of the next 8-byte group
};

// What a look at the journal's name found.
enum class KrdJournalFound {
    kNone,         // no file of that name
    kJournal,      // a journal of this format, whole and sound: `journal` holds it
    kEmpty,        // an empty file: a journal made and never written
    kEarlier,      // a journal of an unknown format (or another program's file)
    kDamaged,      // this format, but cut off, failing its checksum or out of bounds
    kUnreadable,   // a regular file of one link that cannot be read
    kNotRegular,   // a symbolic link (dangling or not), a FIFO, a device, a directory, a socket
    kLinked,       // a regular file of more than one link
    kRunsFile,     // one of the run's own files (its listing, table, log or input)
};

// Checks the bytes of a journal: kJournal with `out` filled, or kDamaged
// (kEarlier for another magic) with the reason in `why`.
KrdJournalFound krd_journal_parse(std::span<const std::byte> bytes, KrdJournal& out, std::string& why);

// Looks at the journal's name without following a link and without
// waiting: a regular file of one link is opened (never one that can block),
// its header read first and the length it gives checked against the
// journal's size; a long journal's checksum is checked a chunk at a time
// before anything more is held in memory; then the length its header gives
// is read and parsed as krd_journal_parse does; of an ended journal of this
// format only the header is read (kJournal, head.live false). `why` says what
// was found when it is not a journal of this format ("is a symbolic link",
// "cannot be read: Permission denied", "is damaged: its checksum fails").
// Reads: the file system, the journal.
// keep_ended (the update lock held, an update beginning): an ended journal
// of this format is opened for writing too, where the system lets it, and
// kept open (j.ended) for the update to reuse.
KrdJournalFound krd_journal_look(const KrdJournalFile& j, KrdJournal& out, std::string& why, bool keep_ended = false);

// The ended journal the look kept open for an update is closed: the update
// ended, or its lock goes. Writes: j.ended.
void krd_journal_drop_ended(const KrdJournalFile& j);

// ---- writing --------------------------------------------------------------------

// A journal opened for writing by the update that writes it.
class KrdJournalWriter {
public:
    KrdJournalWriter() = default;
    ~KrdJournalWriter();
    KrdJournalWriter(const KrdJournalWriter&) = delete;
    KrdJournalWriter& operator=(const KrdJournalWriter&) = delete;

    // Makes the journal ready before anything of the update reaches the
    // file, so that an update whose journal cannot be made writes nothing:
    // created anew, exclusively, never through a link, checked to be a
    // regular file of one link and none of the run's own files, with the
    // KRD file's permission bits; or, when a journal of this format is there
    // and marked ended, that file (the one the look kept open, j.ended, or
    // one opened now without following a link and checked the same way),
    // its bits narrowed to the file's, or the file replaced when they
    // cannot be. `reuse`: an ended journal is likely there (shared access
    // keeps it between updates), so it is looked for first; else the
    // journal is created first and one there found by the create. False with the reason in `why` (the
    // file system's text, and for a folder that refuses the journal, that an
    // update needs write access to the file's folder).
    // Writes: the journal's folder (a journal created, or one replaced).
    bool open(const KrdJournalFile& j, bool reuse, std::string& why);

    // Writes `bytes` into the journal opened, from its start; durable: on
    // disk when the call returns, a journal it created with its name on
    // disk too. False with the reason in `why`; `written`: the bytes that
    // went (-1: none could).
    // Writes: the journal (and the folder's entry flushed).
    bool write(const KrdJournalFile& j, std::span<const std::byte> bytes, bool durable, int32_t& written,
               std::string& why);

    // The update is in the file and flushed: the journal's state becomes
    // "DONE" (not flushed: a journal that stays live only applies again,
    // the same update). False when the write fails (errno set); `written`:
    // the bytes that went.
    // Writes: the journal's state field.
    bool mark_ended(int32_t& written);

    // Removes the journal this writer wrote (when it is still that file):
    // true when it is gone.
    // Writes: the journal's folder.
    bool remove(const KrdJournalFile& j);

    // Closes the journal (the destructor too).
    void close();

private:
    int32_t fd_ = -1;
    bool created_ = false;  // open made the journal anew
};

// Removes the journal found at the name when it is a regular file of one
// link and none of the run's own files: true when it is gone (or was never
// there); the reason in `why` otherwise.
// Writes: the journal's folder.
bool krd_journal_remove(const KrdJournalFile& j, std::string& why);
