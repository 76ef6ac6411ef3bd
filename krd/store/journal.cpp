#include "krd/store/journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "krd/store/ifltab.h"
#include "krd/store/physio.h"
#include "support/filehandle.h"
#include "support/platform.h"

KrdJournalBlock KRDJNL;

namespace {

constexpr std::string_view kSuffix = "-journal";
constexpr std::array<char, 8> kMagic{'K', 'R', 'D', 'J', 'N', 'L', '0', '1'};

// The journal's header, in this machine's byte order; the checksum covers
// every byte after its own field up to the length.
struct Header {
    std::array<char, 8> magic{};
    uint64_t length = 0;  // bytes: the header and the runs
    uint64_t sum = 0;
    uint32_t old = 0;     // word 56 before the update, as the file holds it
    uint32_t mark = 0;    // word 56 while the update is written
    uint32_t count = 0;   // word 56 once it is whole
    int32_t runs = 0;
    int32_t root = 0;     // 1: the last run is the root record alone
    int32_t spare = 0;
};
constexpr std::size_t kHeaderBytes = sizeof(Header);
constexpr std::size_t kSumFrom = offsetof(Header, old);
// Each run: its first record and its number of records, then their bytes.
constexpr std::size_t kRunHead = 2 * sizeof(int32_t);

uint64_t checksum(std::span<const std::byte> bytes) {
    uint64_t h = 0x6A09E667F3BCC908ull ^ bytes.size();
    std::size_t k = 0;
    for (; k + 8 <= bytes.size(); k += 8) {
        uint64_t w = 0;
        std::memcpy(&w, bytes.data() + k, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; k < bytes.size(); ++k) {
        h = (h ^ static_cast<uint64_t>(bytes[k])) * 0x100000001B3ull;
    }
    return h ^ (h >> 32);
}

// The runs of the journal in `bytes`; false when they do not fit its length.
bool runs_of(const Header& h, std::span<const std::byte> bytes, std::vector<KrdJournalRun>& runs) {
    runs.clear();
    std::size_t at = kHeaderBytes;
    for (int32_t r = 0; r < h.runs; ++r) {
        if (at + kRunHead > h.length) return false;
        KrdJournalRun run;
        std::memcpy(&run.first, bytes.data() + at, 4);
        std::memcpy(&run.n, bytes.data() + at + 4, 4);
        run.at = at + kRunHead;
        if (run.first < 1 || run.n < 1 || run.n > kKrdRunLargest ||
            run.at + static_cast<std::size_t>(run.n) * KRECB > h.length)
            return false;
        runs.push_back(run);
        at = run.at + static_cast<std::size_t>(run.n) * KRECB;
    }
    if (at != h.length) return false;
    return h.root == 0 || (!runs.empty() && runs.back().first == 1 && runs.back().n == 1);
}

KrdJournalFile* journal_of(int32_t handle) {
    for (KrdJournalFile& j : KRDJNL.files)
        if (j.handle == handle) return &j;
    return nullptr;
}

}  // namespace

void krd_journal_attach(int32_t handle, std::string_view krd_name) {
    krd_journal_detach(handle);
    KrdJournalFile& j = KRDJNL.files.emplace_back();
    j.handle = handle;
    j.name = std::string(krd_name) + std::string(kSuffix);
}

void krd_journal_detach(int32_t handle) {
    std::erase_if(KRDJNL.files, [handle](const KrdJournalFile& f) { return f.handle == handle; });
}

const KrdJournalFile* krd_journal_of(int32_t handle) { return journal_of(handle); }

std::size_t krd_journal_place(std::span<KrdJournalRun> runs) {
    std::size_t total = kHeaderBytes;
    for (KrdJournalRun& run : runs) {
        run.at = total + kRunHead;
        total += kRunHead + static_cast<std::size_t>(run.n) * KRECB;
    }
    return total;
}

void krd_journal_seal(std::span<std::byte> bytes, std::span<const KrdJournalRun> runs, const KrdJournalHead& head) {
    for (const KrdJournalRun& run : runs) {
        std::memcpy(bytes.data() + run.at - kRunHead, &run.first, 4);
        std::memcpy(bytes.data() + run.at - kRunHead + 4, &run.n, 4);
    }
    Header h;
    h.magic = kMagic;
    h.length = bytes.size();
    h.old = head.old;
    h.mark = head.mark;
    h.count = head.count;
    h.runs = static_cast<int32_t>(runs.size());
    h.root = head.root ? 1 : 0;
    std::memcpy(bytes.data(), &h, kHeaderBytes);
    h.sum = checksum(std::span<const std::byte>(bytes).subspan(kSumFrom));
    std::memcpy(bytes.data(), &h, kHeaderBytes);
}

bool krd_journal_read(const KrdJournalFile& j, KrdJournalHead& head, std::vector<std::byte>& bytes,
                      std::vector<KrdJournalRun>& runs) {
    int32_t fd = -1, error = 0;
    HOPEN(j.name, kOpenRead, fd, error);
    if (error != 0) return false;
    int64_t size = -1;
    HSIZE(fd, size);
    bool whole = false;
    if (size >= static_cast<int64_t>(kHeaderBytes)) {
        std::array<std::byte, kHeaderBytes> raw{};
        int32_t got = 0;
        HPREAD(fd, 0, raw, static_cast<int32_t>(kHeaderBytes), got);
        Header h;
        std::memcpy(&h, raw.data(), kHeaderBytes);
        if (got == static_cast<int32_t>(kHeaderBytes) && h.magic == kMagic && h.length >= kHeaderBytes &&
            h.length <= static_cast<uint64_t>(size) && h.length < (uint64_t{1} << 31)) {
            bytes.resize(h.length);
            HPREAD(fd, 0, bytes, static_cast<int32_t>(h.length), got);
            whole = got == static_cast<int32_t>(h.length) &&
                    checksum(std::span<const std::byte>(bytes).subspan(kSumFrom)) == h.sum &&
                    runs_of(h, bytes, runs);
            head = {h.old, h.mark, h.count, h.root == 1};
        }
    }
    int32_t closed = 0;
    HCLOSE(fd, closed);
    return whole;
}

bool krd_journal_exists(const KrdJournalFile& j) { return file_exists(j.name); }

bool krd_journal_write(const KrdJournalFile& j, std::span<const std::byte> bytes, bool durable, int32_t& written) {
    written = -1;
    // A journal kept from the update before (shared access) is written over:
    // its write to a file that exists costs the disk less. One the write
    // creates has its name made durable too.
    int32_t fd = -1, error = 1;
    bool created = false;
    if (durable) HOPEN(j.name, kOpenReadWrite | kOpenDurable, fd, error);
    if (error != 0) {
        HOPEN(j.name, kOpenReadWrite | kOpenCreate | (durable ? kOpenDurable : 0), fd, error);
        created = durable;
    }
    if (error != 0) return false;
    HPWRITE(fd, 0, bytes, static_cast<int32_t>(bytes.size()), written);
    int32_t closed = 0;
    HCLOSE(fd, closed);
    return written == static_cast<int32_t>(bytes.size()) && !(created && HSYNCDIR(j.name) != 0);
}

void krd_journal_remove(const KrdJournalFile& j) { HUNLINK(j.name); }
