#include "krd/store/journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/physio.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/sidefile.h"
#include "support/units.h"

KrdJournalBlock KRDJNL;

namespace {

constexpr std::string_view kMagic = "KRDJNL02";
constexpr std::string_view kMagic1 = "KRDJNL01";  // the first format (below)
constexpr std::string_view kFamily = "KRDJNL";    // any version of the format
constexpr std::string_view kLive = "LIVE";
constexpr std::string_view kDone = "DONE";

// Field offsets.
constexpr std::size_t kAtState = 8;
constexpr std::size_t kAtHeaderBytes = 12;
constexpr std::size_t kAtSum = 16;
constexpr std::size_t kAtLength = 24;
constexpr std::size_t kAtId = 32;
constexpr std::size_t kAtOld = 40;
constexpr std::size_t kAtMark = 44;
constexpr std::size_t kAtCount = 48;
constexpr std::size_t kAtRuns = 52;
constexpr std::size_t kAtFileSize = 56;
constexpr std::size_t kAtFlags = 60;
constexpr std::size_t kAtSpaceSum = 64;
constexpr std::size_t kAtFileKey = 72;
constexpr std::size_t kSumFrom = kAtLength;
constexpr std::size_t kRunHead = 8;
constexpr uint32_t kNewSpace = 1;
constexpr uint32_t kHeldByFile = 0x80000000u;  // a run's count: the file holds its records

// The first format: its header, in the writer's byte order.
constexpr std::size_t kV1Header = 48;
constexpr std::size_t kV1AtLength = 8;
constexpr std::size_t kV1AtSum = 16;
constexpr std::size_t kV1SumFrom = 24;
constexpr std::size_t kV1AtOld = 24;
constexpr std::size_t kV1AtMark = 28;
constexpr std::size_t kV1AtCount = 32;
constexpr std::size_t kV1AtRuns = 36;
constexpr std::size_t kV1AtRoot = 40;

// A journal longer than this has its checksum checked a chunk at a time
// before it is read whole.
constexpr uint64_t kChunk = uint64_t{1} << 20;
// The largest journal read: its bytes go through one transfer.
constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
// The last word of a file: every word address lies below 2^31 - 1.
constexpr int64_t kLastWord = std::numeric_limits<int32_t>::max() - 1;

void put32(std::span<std::byte> b, std::size_t at, uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::byte>((v >> (8 * k)) & 0xFFu);
}
void put64(std::span<std::byte> b, std::size_t at, uint64_t v) {
    for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<std::byte>((v >> (8 * k)) & 0xFFu);
}
uint32_t get32(std::span<const std::byte> b, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(b[at + k]) << (8 * k);
    return v;
}
uint64_t get64(std::span<const std::byte> b, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v = 0;
        std::memcpy(&v, b.subspan(at, 8).data(), 8);
        return v;
    }
    uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) v |= static_cast<uint64_t>(b[at + k]) << (8 * k);
    return v;
}
void put_text(std::span<std::byte> b, std::size_t at, std::string_view text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}
bool has_text(std::span<const std::byte> b, std::size_t at, std::string_view text) {
    return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

KrdJournalFile* journal_of(int32_t handle) {
    for (KrdJournalFile& j : KRDJNL.files)
        if (j.handle == handle) return &j;
    return nullptr;
}

// The system's text for the last error.
std::string system_text() {
    FixedText<80> text;
    SYSERR(text.span());
    return std::string(text.trimmed());
}

// Why a name cannot be opened as a journal.
std::string reason_of(PlainOpen found) {
    switch (found) {
    case PlainOpen::kMissing: return "is missing";
    case PlainOpen::kSymlink: return "is a symbolic link";
    case PlainOpen::kNotRegular: return "is not a regular file";
    case PlainOpen::kLinked: return "has more than one link";
    case PlainOpen::kFailed: return "cannot be opened: " + system_text();
    case PlainOpen::kOpened: break;
    }
    return {};
}

KrdJournalFound kind_of(PlainOpen found) {
    switch (found) {
    case PlainOpen::kMissing: return KrdJournalFound::kNone;
    case PlainOpen::kSymlink:
    case PlainOpen::kNotRegular: return KrdJournalFound::kNotRegular;
    case PlainOpen::kLinked: return KrdJournalFound::kLinked;
    case PlainOpen::kFailed: return KrdJournalFound::kUnreadable;
    case PlainOpen::kOpened: break;
    }
    return KrdJournalFound::kJournal;
}

// True when a header's first bytes are those of an ended journal of this
// format: its magic and the state "DONE" (`head`: at least the magic and the
// state).
bool ended_header(std::span<const std::byte> head) { return has_text(head, 0, kMagic) && has_text(head, kAtState, kDone); }

// The check against the run's own files (support/sidefile.h) of a journal
// found: the units the run has open are asked every time (what they hold
// is known without a call), the files start-up named only of a journal
// file not found clear before.
bool runs_file(const KrdJournalFile& j, const FileIdentity& id) {
    if (unit_holding_file(id) >= 0) return true;
    if (same_file(id, j.checked)) return false;
    FilePlace place;
    place.id = id;
    if (!run_file_at(place).empty()) return true;
    j.checked = id;
    return false;
}

// Why a journal cannot be made in its folder: the system's text, and what an
// update needs there.
std::string folder_reason(std::string_view what) {
    const int error = errno;
    std::string why = std::string(what) + ": " + system_text();
    if (error == EACCES || error == EPERM || error == EROFS)
        why += " (an update needs write access to the file's folder)";
    return why;
}

int32_t close_fd(int32_t fd) {
    int32_t status = 0;
    if (fd >= 0) HCLOSE(fd, status);
    return -1;
}

}  // namespace

std::span<const std::byte> KrdJournal::root_before() const {
    if (head.version < 2) return {};
    return std::span<const std::byte>(bytes).subspan(kKrdJournalRoots, KRECB);
}
std::span<const std::byte> KrdJournal::root_after() const {
    if (after_at == 0) return {};
    return std::span<const std::byte>(bytes).subspan(after_at, KRECB);
}
std::span<const std::byte> KrdJournal::run_bytes(const KrdJournalRun& run) const {
    if (run.held) return {};
    return std::span<const std::byte>(bytes).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB);
}

void krd_journal_attach(int32_t handle, std::string_view krd_name) {
    krd_journal_detach(handle);
    KrdJournalFile& j = KRDJNL.files.emplace_back();
    j.handle = handle;
    const std::string real = real_path(krd_name);
    if (!real.empty()) {
        j.name = real + std::string(kKrdJournalSuffix);
    } else {
        // A real path longer than the system resolves at once: its folder,
        // found folder by folder, is held open and the journal reached
        // through it. A name that cannot be resolved at all has no journal:
        // its updates are refused (krd_journal_look).
        std::string leaf;
        std::string path;
        int32_t folder = -1;
        if (real_folder(krd_name, folder, leaf, path)) {
            j.folder = folder;
            j.name = "/proc/self/fd/" + std::to_string(folder) + "/" + leaf + std::string(kKrdJournalSuffix);
            j.shown = path + std::string(kKrdJournalSuffix);
        } else {
            j.shown = std::string(krd_name) + std::string(kKrdJournalSuffix);
        }
    }
    const int32_t mode = HMODE(handle);
    j.mode = mode >= 0 ? static_cast<uint32_t>(mode) & 0666u : 0600u;
    j.key = krd_journal_file_key(handle);
}

uint64_t krd_journal_file_key(int32_t handle) {
    const FileIdentity id = descriptor_identity(handle);
    if (!id.known) return 1;  // never 0: a key marks a journal whose update wrote its id with the mark
    uint64_t h = 0x6A09E667F3BCC908ull ^ id.device;
    h = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull;
    h ^= id.inode;
    h = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return h != 0 ? h : 1;
}

void krd_journal_follow_mode(int32_t handle, int32_t bits) {
    KrdJournalFile* j = journal_of(handle);
    if (j != nullptr) j->mode = bits >= 0 ? static_cast<uint32_t>(bits) & 0666u : 0600u;
}

void krd_journal_drop_ended(const KrdJournalFile& j) { j.ended = close_fd(j.ended); }

void krd_journal_detach(int32_t handle) {
    for (const KrdJournalFile& f : KRDJNL.files) {
        if (f.handle != handle) continue;
        if (f.folder >= 0) close_fd(f.folder);
        krd_journal_drop_ended(f);
    }
    std::erase_if(KRDJNL.files, [handle](const KrdJournalFile& f) { return f.handle == handle; });
}

const KrdJournalFile* krd_journal_of(int32_t handle) { return journal_of(handle); }

std::size_t krd_journal_place(std::span<KrdJournalRun> runs) {
    std::size_t total = kKrdJournalRunsFrom;
    for (KrdJournalRun& run : runs) {
        run.at = total + kRunHead;
        total += kRunHead + (run.held ? 0 : static_cast<std::size_t>(run.n) * KRECB);
    }
    return total;
}

namespace {
constexpr uint64_t kSumStart = 0x6A09E667F3BCC908ull;
constexpr uint64_t kSumMultiplier = 0x9E3779B97F4A7C15ull;
void mix(uint64_t& h, uint64_t g) {
    h = (h ^ g) * kSumMultiplier;
    h ^= h >> 29;
}
}  // namespace

KrdJournalSum::KrdJournalSum(std::size_t total)
    : h_{kSumStart ^ total, kSumStart ^ total ^ 1u, kSumStart ^ total ^ 2u, kSumStart ^ total ^ 3u} {}

void KrdJournalSum::add(std::span<const std::byte> part) {
    std::size_t k = 0;
    // Four independent lanes: the groups of a lane follow each other while
    // the others' multiplications run.
    for (; lane_ != 0 && k + 8 <= part.size(); k += 8, lane_ = (lane_ + 1) % 4) mix(h_[lane_], get64(part, k));
    for (; k + 32 <= part.size(); k += 32) {
        mix(h_[0], get64(part, k));
        mix(h_[1], get64(part, k + 8));
        mix(h_[2], get64(part, k + 16));
        mix(h_[3], get64(part, k + 24));
    }
    for (; k + 8 <= part.size(); k += 8, lane_ = (lane_ + 1) % 4) mix(h_[lane_], get64(part, k));
    for (; k < part.size(); ++k) h_[0] = (h_[0] ^ static_cast<uint64_t>(part[k])) * 0x100000001B3ull;
}

void KrdJournalSum::add_record(const std::array<int32_t, 127>& words) {
    const auto bytes = std::as_bytes(std::span(words));
    add(bytes.first(504));
    mix(h_[lane_], static_cast<uint64_t>(static_cast<uint32_t>(words[126])));
    lane_ = (lane_ + 1) % 4;
}

uint64_t KrdJournalSum::value() const {
    uint64_t h = h_[0];
    for (std::size_t k = 1; k < 4; ++k) mix(h, h_[k]);
    return h ^ (h >> 32);
}

uint64_t krd_journal_checksum(std::span<const std::byte> bytes) {
    KrdJournalSum sum(bytes.size());
    sum.add(bytes);
    return sum.value();
}

void krd_journal_seal(std::span<std::byte> bytes, std::span<const KrdJournalRun> runs, const KrdJournalHead& head) {
    for (const KrdJournalRun& run : runs) {
        put32(bytes, run.at - kRunHead, static_cast<uint32_t>(run.first));
        put32(bytes, run.at - kRunHead + 4, static_cast<uint32_t>(run.n) | (run.held ? kHeldByFile : 0u));
    }
    put_text(bytes, 0, kMagic);
    put_text(bytes, kAtState, head.live ? kLive : kDone);
    put32(bytes, kAtHeaderBytes, static_cast<uint32_t>(kKrdJournalHeader));
    put64(bytes, kAtLength, bytes.size());
    put64(bytes, kAtId, head.id);
    put32(bytes, kAtOld, static_cast<uint32_t>(head.old_count));
    put32(bytes, kAtMark, static_cast<uint32_t>(head.mark));
    put32(bytes, kAtCount, static_cast<uint32_t>(head.count));
    put32(bytes, kAtRuns, static_cast<uint32_t>(runs.size()));
    put32(bytes, kAtFileSize, static_cast<uint32_t>(head.file_size));
    put32(bytes, kAtFlags, head.new_space ? kNewSpace : 0u);
    put64(bytes, kAtSpaceSum, head.space_sum);
    put64(bytes, kAtFileKey, head.file_key);
    put64(bytes, kAtSum, krd_journal_checksum(std::span<const std::byte>(bytes).subspan(kSumFrom)));
}

namespace {

// The first format's checksum: one lane of the rule, ending h xor (h >> 32).
uint64_t v1_checksum(std::span<const std::byte> bytes) {
    uint64_t h = kSumStart ^ bytes.size();
    std::size_t k = 0;
    for (; k + 8 <= bytes.size(); k += 8) mix(h, get64(bytes, k));
    for (; k < bytes.size(); ++k) h = (h ^ static_cast<uint64_t>(bytes[k])) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

// A field of the first format, in the byte order of the machine that wrote it.
template <class T>
T native(std::span<const std::byte> b, std::size_t at) {
    T v{};
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// The first format (journal.h): its runs inside the file the root after
// it gives (word 6 of the root run's image), as that build's were; the root
// run last and alone.
KrdJournalFound parse_v1(std::span<const std::byte> bytes, KrdJournal& out, std::string& why) {
    const auto damaged = [&](std::string_view what) {
        why = "is a journal of an earlier format, damaged: " + std::string(what);
        return KrdJournalFound::kDamaged;
    };
    if (bytes.size() < kV1Header) return damaged("it is cut off");
    const auto length = native<uint64_t>(bytes, kV1AtLength);
    if (length < kV1Header || length > bytes.size() || length > static_cast<uint64_t>(kLargest))
        return damaged("its length does not fit");
    const std::span<const std::byte> whole = bytes.first(static_cast<std::size_t>(length));
    if (v1_checksum(whole.subspan(kV1SumFrom)) != native<uint64_t>(bytes, kV1AtSum)) return damaged("its checksum fails");
    KrdJournalHead& h = out.head;
    h = KrdJournalHead{};
    h.version = 1;
    h.old_count = static_cast<int32_t>(native<uint32_t>(bytes, kV1AtOld));
    h.mark = static_cast<int32_t>(native<uint32_t>(bytes, kV1AtMark));
    h.count = static_cast<int32_t>(native<uint32_t>(bytes, kV1AtCount));
    h.root_run = native<int32_t>(bytes, kV1AtRoot) == 1;
    const auto nruns = native<int32_t>(bytes, kV1AtRuns);
    if (nruns < 0 || static_cast<uint64_t>(nruns) > (length - kV1Header) / kRunHead) return damaged("its runs run past its end");
    std::size_t at = kV1Header;
    int64_t after = 1;
    for (int32_t r = 0; r < nruns; ++r) {
        if (length - at < kRunHead) return damaged("its runs run past its end");
        KrdJournalRun run;
        const auto first = native<int32_t>(bytes, at);
        const auto n = native<int32_t>(bytes, at + 4);
        const bool root_run = h.root_run && r == nruns - 1;
        if (n < 1 || n > kKrdRunLargest || (root_run ? first != 1 || n != 1 : first <= after))
            return damaged("its runs overlap or hold the root");
        if (static_cast<uint64_t>(n) > (length - at - kRunHead) / KRECB) return damaged("its runs run past its end");
        run.first = first;
        run.n = n;
        run.at = at + kRunHead;
        run.in_place = false;
        at = run.at + static_cast<std::size_t>(n) * KRECB;
        if (root_run) {
            out.after_at = run.at;
            break;
        }
        if (int64_t{first} + n - 1 > (kLastWord - 1) / KRECL + 1) return damaged("a run lies outside the file");
        out.runs.push_back(run);
        after = int64_t{first} + n - 1;
    }
    if (at != length) return damaged("its runs do not fit it");
    if (!h.root_run) out.after_at = 0;
    out.bytes.assign(whole.begin(), whole.end());
    return KrdJournalFound::kJournal;
}

}  // namespace

KrdJournalFound krd_journal_parse(std::span<const std::byte> bytes, KrdJournal& out, std::string& why) {
    const auto damaged = [&](std::string_view what) {
        why = "is damaged: " + std::string(what);
        return KrdJournalFound::kDamaged;
    };
    out.runs.clear();
    out.after_at = kKrdJournalRoots + KRECB;
    if (has_text(bytes, 0, kMagic1)) return parse_v1(bytes, out, why);
    if (!has_text(bytes, 0, kMagic)) {
        why = has_text(bytes, 0, kFamily) ? "is a journal of an unknown format" : "is not a journal";
        return KrdJournalFound::kEarlier;
    }
    if (bytes.size() < kKrdJournalRunsFrom) return damaged("it is cut off");
    const uint64_t length = get64(bytes, kAtLength);
    if (get32(bytes, kAtHeaderBytes) != kKrdJournalHeader || length < kKrdJournalRunsFrom || length > bytes.size())
        return damaged("its length does not fit");
    const std::span<const std::byte> whole = bytes.first(static_cast<std::size_t>(length));
    if (krd_journal_checksum(whole.subspan(kSumFrom)) != get64(bytes, kAtSum)) return damaged("its checksum fails");
    const bool live = has_text(bytes, kAtState, kLive);
    if (!live && !has_text(bytes, kAtState, kDone)) return damaged("its state is neither LIVE nor DONE");

    KrdJournalHead& h = out.head;
    h.live = live;
    h.id = get64(bytes, kAtId);
    h.old_count = static_cast<int32_t>(get32(bytes, kAtOld));
    h.mark = static_cast<int32_t>(get32(bytes, kAtMark));
    h.count = static_cast<int32_t>(get32(bytes, kAtCount));
    const uint32_t size = get32(bytes, kAtFileSize);
    const uint32_t flags = get32(bytes, kAtFlags);
    if ((static_cast<uint32_t>(h.mark) & 0x80000000u) == 0 || (static_cast<uint32_t>(h.count) & 0x80000000u) != 0)
        return damaged("its counts are not an update's");
    if (size < 1 || size > static_cast<uint32_t>(kLastWord) + 1 || (flags & ~kNewSpace) != 0)
        return damaged("its header is out of bounds");
    h.file_size = static_cast<int32_t>(size);
    h.new_space = (flags & kNewSpace) != 0;
    h.space_sum = get64(bytes, kAtSpaceSum);
    h.file_key = get64(bytes, kAtFileKey);
    // A key: the update wrote its id with the mark; none: an earlier build's
    // update, which wrote the mark alone.
    h.version = h.file_key != 0 ? 3 : 2;
    if (h.id == 0 && h.version == 3) return damaged("its header is out of bounds");

    // The runs: ascending, apart, after the root, inside the file the update
    // leaves (the record holding its first free word at most), every word
    // below 2^31 - 1, and filling the journal exactly.
    const uint32_t nruns = get32(bytes, kAtRuns);
    if (nruns > (length - kKrdJournalRunsFrom) / kRunHead) return damaged("its runs run past its end");
    const int64_t last_record = (int64_t{size} - 1) / KRECL + 1;
    std::size_t at = kKrdJournalRunsFrom;
    int64_t after = 1;  // the runs lie past record 1 and past each other
    for (uint32_t r = 0; r < nruns; ++r) {
        if (length - at < kRunHead) return damaged("its runs run past its end");
        KrdJournalRun run;
        const int64_t first = get32(bytes, at);
        const uint32_t count = get32(bytes, at + 4);
        run.held = (count & kHeldByFile) != 0;
        const int64_t n = count & ~kHeldByFile;
        if (n < 1 || first <= after) return damaged("its runs overlap or hold the root");
        const int64_t last = first + n - 1;
        if (last > last_record || last * KRECL > kLastWord) return damaged("a run lies outside the file");
        const int64_t images = run.held ? 0 : n;
        if (static_cast<uint64_t>(images) > (length - at - kRunHead) / KRECB) return damaged("its runs run past its end");
        run.first = static_cast<int32_t>(first);
        run.n = static_cast<int32_t>(n);
        run.at = at + kRunHead;
        run.in_place = false;
        out.runs.push_back(run);
        at = run.at + static_cast<std::size_t>(images) * KRECB;
        after = last;
    }
    if (at != length) return damaged("its runs do not fill it");
    out.bytes.assign(whole.begin(), whole.end());
    return KrdJournalFound::kJournal;
}

KrdJournalFound krd_journal_look(const KrdJournalFile& j, KrdJournal& out, std::string& why, bool keep_ended) {
    out.runs.clear();
    out.bytes.clear();
    krd_journal_drop_ended(j);
    if (j.name.empty()) {
        why = "cannot be found: the file's real path cannot be resolved";
        return KrdJournalFound::kUnreadable;
    }
    int32_t fd = -1;
    PlainFile facts;
    // Opened for writing too when an update may reuse it; read only where
    // the system allows no more.
    bool writable = keep_ended;
    PlainOpen found = HOPENPLAIN(j.name, writable, fd, &facts);
    if (writable && found == PlainOpen::kFailed && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        writable = false;
        found = HOPENPLAIN(j.name, false, fd, &facts);
    }
    if (found != PlainOpen::kOpened) {
        why = found == PlainOpen::kFailed ? "cannot be read: " + system_text() : reason_of(found);
        return kind_of(found);
    }
    if (runs_file(j, facts.id)) {
        close_fd(fd);
        why = "is one of the run's own files";
        return KrdJournalFound::kRunsFile;
    }
    const int64_t size = facts.size;
    if (size == 0) {
        close_fd(fd);
        why = "is empty";
        return KrdJournalFound::kEmpty;
    }
    // The header first: what it claims is checked against the journal's
    // size and the file's before anything more is read.
    std::array<std::byte, kKrdJournalHeader> head{};
    int32_t got = 0;
    errno = 0;
    HPREAD(fd, 0, head, static_cast<int32_t>(std::min<int64_t>(size, static_cast<int64_t>(head.size()))), got);
    if (got < 0 || got < std::min<int64_t>(size, static_cast<int64_t>(head.size()))) {
        const int error = errno;
        close_fd(fd);
        errno = error;
        why = "cannot be read: " + (error != 0 ? system_text() : std::string("it ends short"));
        return KrdJournalFound::kUnreadable;
    }
    const std::span<const std::byte> header = std::span<const std::byte>(head).first(static_cast<std::size_t>(got));
    // An ended journal of this format never applies: its header tells.
    if (got == static_cast<int32_t>(head.size()) && ended_header(head)) {
        if (writable) {
            j.ended = fd;
            j.ended_mode = facts.mode;
        } else {
            close_fd(fd);
        }
        out.head = KrdJournalHead{};
        out.head.live = false;
        return KrdJournalFound::kJournal;
    }
    uint64_t length = static_cast<uint64_t>(size);
    if (has_text(header, 0, kMagic1) && header.size() >= kV1Header) {
        length = native<uint64_t>(header, kV1AtLength);
    } else if (has_text(header, 0, kMagic) && header.size() == head.size()) {
        length = get64(header, kAtLength);
    } else if (!has_text(header, 0, kFamily)) {
        close_fd(fd);
        why = "is not a journal";
        return KrdJournalFound::kEarlier;
    }
    if (length > static_cast<uint64_t>(size) || length > static_cast<uint64_t>(kLargest)) {
        close_fd(fd);
        why = "is damaged: its length does not fit";
        return KrdJournalFound::kDamaged;
    }
    // A large journal's run heads are walked first, then its checksum is
    // checked a chunk at a time, before it is read whole: what is no whole
    // journal costs neither the time to read it nor the memory to hold it.
    if (length > kChunk && has_text(header, 0, kMagic)) {
        const uint64_t nruns = get32(header, kAtRuns);
        uint64_t at = kKrdJournalRunsFrom;
        int64_t after = 1;
        bool fits = nruns <= (length - kKrdJournalRunsFrom) / kRunHead;
        for (uint64_t r = 0; r < nruns && fits; ++r) {
            std::array<std::byte, kRunHead> run{};
            HPREAD(fd, static_cast<int64_t>(at), run, static_cast<int32_t>(run.size()), got);
            const int64_t first = get32(run, 0);
            const uint32_t count = get32(run, 4);
            const int64_t n = count & ~kHeldByFile;
            fits = got == static_cast<int32_t>(run.size()) && n >= 1 && first > after;
            at += kRunHead + ((count & kHeldByFile) != 0 ? 0 : static_cast<uint64_t>(n) * KRECB);
            fits = fits && at <= length;
            after = first + n - 1;
        }
        if (!fits || at != length) {
            close_fd(fd);
            why = "is damaged: its runs do not fill it";
            return KrdJournalFound::kDamaged;
        }
        KrdJournalSum sum(static_cast<std::size_t>(length - kSumFrom));
        std::vector<std::byte> chunk(kChunk);
        bool read = true;
        for (uint64_t at = kSumFrom; at < length && read;) {
            const auto n = static_cast<int32_t>(std::min<uint64_t>(chunk.size(), length - at));
            HPREAD(fd, static_cast<int64_t>(at), chunk, n, got);
            read = got == n;
            if (read) sum.add(std::span<const std::byte>(chunk).first(static_cast<std::size_t>(n)));
            at += static_cast<uint64_t>(n);
        }
        if (!read || sum.value() != get64(header, kAtSum)) {
            const int error = errno;
            close_fd(fd);
            errno = error;
            why = read ? "is damaged: its checksum fails" : "cannot be read: " + system_text();
            return read ? KrdJournalFound::kDamaged : KrdJournalFound::kUnreadable;
        }
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(std::max<uint64_t>(length, header.size())));
    errno = 0;
    HPREAD(fd, 0, bytes, static_cast<int32_t>(bytes.size()), got);
    const int error = errno;
    close_fd(fd);
    if (got != static_cast<int32_t>(bytes.size())) {
        errno = error;
        why = "cannot be read: " + (error != 0 ? system_text() : std::string("it ends short"));
        return KrdJournalFound::kUnreadable;
    }
    return krd_journal_parse(bytes, out, why);
}

bool krd_journal_remove(const KrdJournalFile& j, std::string& why) {
    if (!run_file_at(file_place(j.name)).empty()) {
        why = "is one of the run's own files";
        return false;
    }
    if (HUNLINKPLAIN(j.name, -1) == 0) return true;
    why = errno == ENOENT ? "is missing" : "cannot be removed: " + system_text();
    return errno == ENOENT;
}

KrdJournalWriter::~KrdJournalWriter() { close(); }

void KrdJournalWriter::close() { fd_ = close_fd(fd_); }

bool KrdJournalWriter::open(const KrdJournalFile& j, bool reuse, std::string& why) {
    close();
    created_ = false;
    int32_t fd = -1;
    // Made new first where no ended journal is likely there: the create
    // itself tells when one is.
    if (j.ended < 0 && !reuse) {
        if (HCREATEPLAIN(j.name, j.mode, fd) == PlainOpen::kOpened) {
            // A file made new exclusively is none of the run's own files.
            created_ = true;
            fd_ = fd;
            return true;
        }
        if (errno != EEXIST) {
            why = folder_reason("cannot be created");
            return false;
        }
    }
    // The ended journal of the update before, written over (its write to a
    // file that exists costs the disk less), when this run may write it and
    // its bits are the file's; else replaced by a new one.
    uint32_t mode = 0;
    PlainOpen found = PlainOpen::kOpened;
    if (j.ended >= 0) {
        fd = j.ended;
        mode = j.ended_mode;
        j.ended = -1;
    } else {
        PlainFile facts;
        found = HOPENPLAIN(j.name, true, fd, &facts);
        if (found == PlainOpen::kOpened) {
            std::array<std::byte, 12> head{};
            int32_t got = 0;
            HPREAD(fd, 0, head, static_cast<int32_t>(head.size()), got);
            const bool ended = got == static_cast<int32_t>(head.size()) && ended_header(head);
            if (!ended || runs_file(j, facts.id)) {
                fd = close_fd(fd);
                why = ended ? "is one of the run's own files" : "is no longer the journal the update before ended";
                return false;
            }
            mode = facts.mode;
        } else if (found != PlainOpen::kMissing && !(found == PlainOpen::kFailed && (errno == EACCES || errno == EPERM))) {
            why = reason_of(found);
            return false;
        }
    }
    if (fd >= 0 && (mode & ~j.mode & 07777u) != 0 && HCHMOD(fd, j.mode) != 0) fd = close_fd(fd);
    if (fd < 0 && found != PlainOpen::kMissing && HUNLINKPLAIN(j.name, -1) != 0) {
        why = "can neither be rewritten nor removed: " + system_text();
        return false;
    }
    if (fd < 0) {
        if (HCREATEPLAIN(j.name, j.mode, fd) != PlainOpen::kOpened) {
            why = folder_reason("cannot be created");
            return false;
        }
        created_ = true;
    }
    fd_ = fd;
    return true;
}

bool KrdJournalWriter::write(const KrdJournalFile& j, std::span<const std::byte> bytes, bool durable,
                             int32_t& written, std::string& why) {
    written = -1;
    if (fd_ < 0) {
        why = "is not open";
        return false;
    }
    errno = 0;
    HPWRITE(fd_, 0, bytes, static_cast<int32_t>(bytes.size()), written);
    if (written != static_cast<int32_t>(bytes.size())) {
        why = "cannot be written: " + (errno != 0 ? system_text() : std::string("the write ended short"));
        return false;
    }
    // In shared access the journal, and the name of one made now, are on
    // disk before any record in place changes.
    if (durable && (HFSYNC(fd_) != 0 || (created_ && HSYNCDIR(j.name) != 0))) {
        why = "cannot be flushed to disk: " + system_text();
        return false;
    }
    return true;
}

bool KrdJournalWriter::mark_ended(int32_t& written) {
    written = 0;
    if (fd_ < 0) return false;
    std::array<std::byte, 4> state{};
    put_text(state, 0, kDone);
    HPWRITE(fd_, kAtState, state, static_cast<int32_t>(state.size()), written);
    return written == static_cast<int32_t>(state.size());
}

bool KrdJournalWriter::remove(const KrdJournalFile& j) {
    if (fd_ < 0) return false;
    const bool gone = HUNLINKPLAIN(j.name, fd_) == 0;
    close();
    return gone;
}
