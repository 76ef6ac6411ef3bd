// The journal of a KRD disk file: its name, its format, and reading,
// writing and removing it. When an update writes it and what a process does
// with one it finds is the update's owner's (update.h).
//
// The journal is a file of its own beside the KRD file, named after it with
// "-journal" appended ("data.krd-journal"), which no KRD file, catalog
// (".krc", ".krk", ".krn") or new file under construction
// ("name.krd.XXXXXX") can be named.
//
// Its format: a header (magic, length, checksum, root word 56 before the
// update, its mark, the count the update ends with, the number of runs, and
// whether the last run is the root record alone), then runs of consecutive
// records, each its first record and number of records followed by their
// 512-byte images as the file will hold them. The checksum covers every
// byte after its own field up to the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A run of consecutive records in the journal: its first record, their
// number, where their bytes lie in the journal, and whether a commit writes
// them in place (the space an update added is written before the journal).
struct KrdJournalRun {
    int32_t first = 0;
    int32_t n = 0;
    std::size_t at = 0;
    bool live = true;
};

// The header's values: root word 56 before the update, while it is written
// and once it is whole, as the file holds their bytes; whether the last run
// is the root record alone.
struct KrdJournalHead {
    uint32_t old = 0;
    uint32_t mark = 0;
    uint32_t count = 0;
    bool root = false;
};

// One open disk file's journal.
struct KrdJournalFile {
    int32_t handle = -1;  // the KRD file's handle
    std::string name;     // the journal's name: the file's name and "-journal"
};

// KRDJNL: the journals of the open disk files.
struct KrdJournalBlock {
    std::vector<KrdJournalFile> files;
};
extern KrdJournalBlock KRDJNL;

// The file opened under `handle` has the name krd_name: its journal is
// krd_name + "-journal".
// Writes: KRDJNL.files.
void krd_journal_attach(int32_t handle, std::string_view krd_name);

// The file's handle is about to be closed: its journal is forgotten.
// Writes: KRDJNL.files.
void krd_journal_detach(int32_t handle);

// The journal of the handle's file; nullptr when it has none (not a disk
// file the open accepted).
// Reads: KRDJNL.files.
const KrdJournalFile* krd_journal_of(int32_t handle);

// Places the runs one after the other behind the header (each run's `at`:
// the byte where its records begin); the journal's whole length.
std::size_t krd_journal_place(std::span<KrdJournalRun> runs);

// Writes the header and the run heads into `bytes` (the journal's whole
// length, the runs' records already in place) and seals it with its
// checksum.
void krd_journal_seal(std::span<std::byte> bytes, std::span<const KrdJournalRun> runs, const KrdJournalHead& head);

// Reads the journal file into `bytes` and checks it: true when it is
// there, whole (its checksum holds) and its runs fit its length; then
// `head` and `runs` describe it.
// Reads: the journal file.
bool krd_journal_read(const KrdJournalFile& j, KrdJournalHead& head, std::vector<std::byte>& bytes,
                      std::vector<KrdJournalRun>& runs);

// True when a file of the journal's name exists.
bool krd_journal_exists(const KrdJournalFile& j);

// Writes `bytes` as the journal, created when missing; durable: the write
// returns once the bytes are on disk, and a journal the write creates has
// its name flushed to disk too. True when whole; `written` the bytes that
// went (-1 when the journal could not be opened).
// Writes: the journal file.
bool krd_journal_write(const KrdJournalFile& j, std::span<const std::byte> bytes, bool durable, int32_t& written);

// Removes the journal file.
void krd_journal_remove(const KrdJournalFile& j);
