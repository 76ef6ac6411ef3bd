#include "krd/store/physio.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/process.h"

KrdPhysioBlock KRDPHY;

namespace {

constexpr float kFlushRetryPause = 5.0f;  // seconds before a failed flush is tried again

uint32_t reverse_bytes(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
int32_t reverse_word(int32_t w) {
    return static_cast<int32_t>(reverse_bytes(static_cast<uint32_t>(w)));
}

// Word count of a record transfer, bounded by the record and the buffer.
std::size_t record_words(int32_t count, std::size_t buffer_size) {
    return std::min<std::size_t>({static_cast<std::size_t>(std::max(count, 0)), static_cast<std::size_t>(KRECL),
                                  buffer_size});
}

int64_t record_offset(int32_t record) { return (static_cast<int64_t>(record) - 1) * KRECB; }

// The system's last error becomes the library's first error.
void note_system_error() {
    KRDSET.first_error = ERRNUM();
    SYSERR(KRDSET.first_error_text.span());
}

std::vector<std::byte>* slot_area(int32_t slot) {
    if (slot < 1 || slot > kKrdMemorySlots) return nullptr;
    return &KRDPHY.memory[static_cast<std::size_t>(slot - 1)];
}

}  // namespace

void krd_write_failed(int32_t handle, int32_t requested, int32_t written) {
    krd_forget_kept_records(handle);
    note_system_error();
    if (KRDSET.MLEVEL >= kLvError) {
        krd_blank();
        krd_msg("(A)", " ********* KRD ******** ERROR DURING WRITE");
        krd_msg("(A,I6,A,I6,A,I6)", " Unit:", handle, "  Number requested:", requested, "  Number written:", written);
        krd_msg("(A,I6)", " Error code:", KRDSET.first_error);
        krd_msg("(A,A)", " Error message: ", KRDSET.first_error_text.view());
        krd_blank();
    }
}

void krd_flush_failed(int32_t handle, int32_t unit, int32_t status) {
    krd_forget_kept_records(handle);
    note_system_error();
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A)", " ********* KRD ******** ERROR DURING WRITE");
    krd_msg("(A)", " ---KRD - Error:  Unable to flush KRD file to disk.");
    krd_msg("(A,I5,A,I5)", "  Unit:", unit, "  Code:", status);
    krd_msg("(A,I6)", " Error code:", KRDSET.first_error);
    krd_msg("(A,A)", " Error message: ", KRDSET.first_error_text.view());
    krd_blank();
}

namespace {

// Byte offset of word address a (a >= 1).
int64_t word_offset(int32_t address) {
    const int64_t a = int64_t{address} - 1;
    return a / KRECL * KRECB + a % KRECL * 4;
}

void read_trace(int32_t handle, int32_t record) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(2X,A,I5,A,I8)", "+++++KRD+++Debug: Physical  Read;  Unit", handle, "  Record", record);
}

// The words of a record as read from the file: status -1 when fewer than
// the words asked for came; the words not read are zero.
void words_from_bytes(std::span<const std::byte> bytes, std::span<int32_t> buffer, std::size_t nwords, int32_t swap,
                      int32_t& status) {
    const std::size_t have = std::min(bytes.size(), nwords * 4);
    status = have < nwords * 4 ? -1 : 0;
    std::memcpy(buffer.data(), bytes.data(), have);
    std::memset(reinterpret_cast<std::byte*>(buffer.data()) + have, 0, nwords * 4 - have);
    if (swap != 0)
        for (std::size_t i = 0; i < nwords; ++i) buffer[i] = reverse_word(buffer[i]);
}

// ---- records read ahead ------------------------------------------------------
//
// A read of record r brings in the records that follow it in the file in the
// same transfer; they are kept in KRDPHY's runs, below the record buffers, as
// the bytes the file held. A kept record is served only while a record buffer
// could still hold it unchanged: this process's writes of it update the kept
// copy, and every kept record of a file is dropped where its buffers are
// dropped (see krd_forget_kept_records). Only whole records are kept: a
// record at or past the end of the file is always read from the file. No
// record is kept twice: a transfer stops before a record already kept.
//
// A read that goes on where a kept run of the same file ends continues that
// run's stream and brings in twice as many records as the run did, up to the
// largest window; any other read starts a stream of its own. So the
// interleaved streams of a walk through a file (the directory, the bins, the
// records' data) each widen on their own, each in a run of its own.

constexpr int32_t kFirstWindow = 8;  // records brought in by a first read

bool holds(const KrdKeptRun& run, int32_t handle, int32_t record) {
    return run.whole > 0 && run.handle == handle && record >= run.first && record - run.first < run.whole;
}

std::span<std::byte> record_bytes(KrdKeptRun& run, int32_t record) {
    return std::span(run.bytes).subspan(static_cast<std::size_t>(run.skip + record - run.first) * KRECB, KRECC);
}

KrdKeptRun* kept_run_of(int32_t handle, int32_t record) {
    for (KrdKeptRun& run : KRDPHY.runs)
        if (holds(run, handle, record)) return &run;
    return nullptr;
}

const KrdOverlay* overlay_of(int32_t handle) {
    for (const KrdOverlay& o : KRDPHY.overlays)
        if (o.handle == handle) return &o;
    return nullptr;
}

// Puts the overlay's records over the bytes read from byte offset `offset`
// of the file (record starts KRECB apart).
void patch_overlay(int32_t handle, int64_t offset, std::span<std::byte> bytes) {
    const KrdOverlay* o = overlay_of(handle);
    if (o == nullptr || bytes.empty()) return;
    const int64_t end = offset + static_cast<int64_t>(bytes.size());
    for (std::size_t k = 0; k < o->records.size(); ++k) {
        const int64_t start = (int64_t{o->records[k]} - 1) * KRECB;
        const int64_t from = std::max(start, offset);
        const int64_t to = std::min(start + KRECC, end);
        if (from >= to) continue;
        std::memcpy(bytes.data() + (from - offset), o->bytes.data() + k * KRECC + static_cast<std::size_t>(from - start),
                    static_cast<std::size_t>(to - from));
    }
}

// The bytes read from byte offset `offset` with the overlay's records put
// over them: the file may end short of records the overlay serves (the new
// space of an update whose journal holds it, lost by a power cut), and
// those read whole all the same, zeros between. `got` is what the file
// gave (negative: failed); returns the bytes now read.
int32_t overlaid(int32_t handle, int64_t offset, std::span<std::byte> bytes, int32_t got) {
    const KrdOverlay* o = overlay_of(handle);
    if (o == nullptr || bytes.empty()) return got;
    const int64_t end = offset + static_cast<int64_t>(bytes.size());
    int64_t reach = std::max(got, 0);
    for (const int32_t record : o->records) {
        const int64_t start = (int64_t{record} - 1) * KRECB;
        if (start < end && start + KRECC > offset) reach = std::max(reach, std::min(start + KRECC, end) - offset);
    }
    if (reach > std::max(got, 0))
        std::fill(bytes.begin() + std::max(got, 0), bytes.begin() + reach, std::byte{0});
    patch_overlay(handle, offset, bytes.first(static_cast<std::size_t>(reach)));
    return reach > 0 ? static_cast<int32_t>(reach) : got;
}

// Bytes of a record transfer from the file, counted.
void pread_counted(int32_t handle, int64_t offset, std::span<std::byte> bytes, int32_t least, int32_t n,
                   int32_t& got) {
    HPREADSOME(handle, offset, bytes, least, n, got);
    ++KRDPHY.file_reads;
    KRDPHY.bytes_read += std::max(got, 0);
}

// Reads record `record` and those after it (up to the window, and short of
// any record already kept) into the least recently served run; returns the
// bytes that came for the record itself. A read that continues a stream
// (goes on where a kept run of the file ends) asks for twice that run's
// window; any other read asks for the first window. The run continued stays:
// the streams of a walk interleave in the file (a block's information, its
// data, the next block's), so a later read of one may fall in another's run.
std::span<const std::byte> read_ahead(int32_t handle, int32_t record, std::size_t nbytes) {
    int32_t window = kFirstWindow;
    for (const KrdKeptRun& r : KRDPHY.runs) {
        if (r.whole > 0 && r.handle == handle && r.first + r.whole == record) {
            window = std::min(r.window * 2, kKrdKeptLargest);
            break;
        }
    }
    const auto age = [](const KrdKeptRun& r) { return r.whole > 0 ? r.used : 0; };
    KrdKeptRun* run = &KRDPHY.runs[0];
    for (KrdKeptRun& r : KRDPHY.runs)
        if (age(r) < age(*run)) run = &r;
    run->whole = 0;
    int32_t reach = window;
    for (const KrdKeptRun& r : KRDPHY.runs)
        if (r.whole > 0 && r.handle == handle && r.first > record) reach = std::min(reach, r.first - record);
    int32_t got = 0;
    pread_counted(handle, record_offset(record), run->bytes, static_cast<int32_t>(nbytes), reach * KRECB, got);
    got = overlaid(handle, record_offset(record), std::span(run->bytes).first(static_cast<std::size_t>(reach) * KRECB), got);
    const int32_t whole = got >= KRECC ? (got - KRECC) / KRECB + 1 : 0;
    if (whole > 0) {
        run->handle = handle;
        run->first = record;
        run->whole = whole;
        run->skip = 0;
        run->window = window;
        run->used = ++KRDPHY.clock;
    }
    return std::span<const std::byte>(run->bytes).first(static_cast<std::size_t>(std::max(got, 0)));
}

// Kept copies of a record follow what this process wrote there.
void follow_write(int32_t handle, int32_t record, std::size_t at, std::span<const std::byte> bytes) {
    for (KrdKeptRun& run : KRDPHY.runs)
        if (holds(run, handle, record)) std::memcpy(record_bytes(run, record).data() + at, bytes.data(), bytes.size());
}

// A whole record written just after a run's last record joins the run while
// it has room: a file grows at its end, and the next update goes on writing
// inside the record where the last one stopped.
void keep_written(int32_t handle, int32_t record, std::span<const std::byte> bytes) {
    if (kept_run_of(handle, record) != nullptr) {
        follow_write(handle, record, 0, bytes);
        return;
    }
    for (KrdKeptRun& run : KRDPHY.runs) {
        if (run.whole > 0 && run.handle == handle && run.first + run.whole == record &&
            run.skip + run.whole < kKrdKeptLargest) {
            ++run.whole;
            std::memcpy(record_bytes(run, record).data(), bytes.data(), bytes.size());
            return;
        }
    }
}

// Writes `n` bytes at `offset` whole: a write that moves fewer is a failed
// write (krd_write_failed). True when whole.
bool write_whole(int32_t handle, int64_t offset, std::span<const std::byte> bytes, int32_t n) {
    int32_t written = 0;
    HPWRITE(handle, offset, bytes, n, written);
    if (written == n) return true;
    krd_write_failed(handle, n, written);
    return false;
}

}  // namespace

std::span<const std::byte> krd_records_bytes(int32_t handle, int32_t record, int32_t most, int32_t& whole) {
    whole = 0;
    std::span<const std::byte> bytes;
    if (KrdKeptRun* run = kept_run_of(handle, record); run != nullptr) {
        run->used = ++KRDPHY.clock;
        bytes = std::span<const std::byte>(run->bytes).subspan(static_cast<std::size_t>(run->skip + record - run->first) * KRECB);
        whole = run->first + run->whole - record;
    } else {
        bytes = read_ahead(handle, record, KRECC);
        whole = bytes.size() >= KRECC ? static_cast<int32_t>((bytes.size() - KRECC) / KRECB + 1) : 0;
    }
    whole = std::clamp(whole, 0, std::max(most, 1));
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        for (int32_t k = 0; k < std::max(whole, 1); ++k) read_trace(handle, record + k);
    if (whole == 0) return bytes;
    return bytes.first(static_cast<std::size_t>(whole - 1) * KRECB + KRECC);
}

void krd_read_record(int32_t handle, int32_t record, std::span<int32_t> buffer, int32_t count, int32_t swap,
                     int32_t& status) {
    const std::size_t nwords = record_words(count, buffer.size());
    KrdKeptRun* run = record >= 1 ? kept_run_of(handle, record) : nullptr;
    if (run == nullptr) {
        if (record < 1) {
            ZPHRD(handle, record, buffer, count, swap, status);
            return;
        }
        read_trace(handle, record);
        words_from_bytes(read_ahead(handle, record, nwords * 4), buffer, nwords, swap, status);
        if (status != 0) note_system_error();
        return;
    }
    read_trace(handle, record);
    run->used = ++KRDPHY.clock;
    words_from_bytes(record_bytes(*run, record), buffer, nwords, swap, status);
}

void krd_record_bytes(int32_t handle, int32_t first, std::span<const std::array<int32_t, KRECL>* const> records,
                      int32_t swap, std::span<std::byte> bytes) {
    const std::size_t n = std::min(records.size(), bytes.size() / KRECB);
    for (std::size_t k = 0; k < n; ++k) {
        if (KRDSET.MLEVEL >= kLvOpenTrace)
            krd_msg("(2X,A,I5,A,I8,A,I3)", "=====KRD===Debug: Physical Write;  Unit", handle, "  Record",
                    first + static_cast<int32_t>(k), ",  Swap:", swap);
        std::byte* out = bytes.data() + k * KRECB;
        if (swap != 0) {
            std::array<int32_t, KRECL> words = *records[k];
            for (int32_t& w : words) w = reverse_word(w);
            std::memcpy(out, words.data(), KRECC);
        } else {
            std::memcpy(out, records[k]->data(), KRECC);
        }
        std::memset(out + KRECC, 0, KRECB - KRECC);  // the 4 bytes after each record stay zero
    }
}

void krd_write_bytes(int32_t handle, int32_t first, std::span<const std::byte> bytes, int32_t& status) {
    status = -1;
    const std::size_t n = bytes.size() / KRECB;
    if (first < 1 || n == 0 || n > static_cast<std::size_t>(kKrdRunLargest)) return;
    const auto nbytes = static_cast<int32_t>(n * KRECB);
    if (!write_whole(handle, record_offset(first), bytes, nbytes)) return;
    status = 0;
    for (std::size_t k = 0; k < n; ++k)
        keep_written(handle, first + static_cast<int32_t>(k), bytes.subspan(k * KRECB, KRECC));
}

int32_t krd_write_image_run(int32_t handle, int32_t first, std::span<const std::byte> bytes, int32_t& failed) {
    const std::size_t most = static_cast<std::size_t>(kKrdRunLargest) * KRECB;
    int32_t status = 0;
    for (std::size_t at = 0; at < bytes.size(); at += most) {
        const int32_t record = first + static_cast<int32_t>(at / KRECB);
        krd_write_bytes(handle, record, bytes.subspan(at, std::min(most, bytes.size() - at)), status);
        if (status != 0) {
            failed = record;
            return status;
        }
    }
    return 0;
}

int32_t krd_image_word(std::span<const std::byte> image, int32_t word, int32_t swap) {
    int32_t value = 0;
    std::memcpy(&value, image.subspan(static_cast<std::size_t>(word - 1) * 4, 4).data(), 4);
    return swap != 0 ? reverse_word(value) : value;
}

void krd_set_image_word(std::span<std::byte> image, int32_t word, int32_t value, int32_t swap) {
    if (swap != 0) value = reverse_word(value);
    std::memcpy(image.subspan(static_cast<std::size_t>(word - 1) * 4, 4).data(), &value, 4);
}

void krd_write_run(int32_t handle, int32_t first, std::span<const std::array<int32_t, KRECL>* const> records,
                   int32_t swap, int32_t& status) {
    status = -1;
    const std::size_t n = std::min(records.size(), static_cast<std::size_t>(kKrdRunLargest));
    if (first < 1 || n == 0) return;
    // The work area only grows: every byte of the run is written anew.
    if (KRDPHY.run_bytes.size() < n * KRECB) KRDPHY.run_bytes.resize(n * KRECB);
    const std::span<std::byte> bytes = std::span(KRDPHY.run_bytes).first(n * KRECB);
    krd_record_bytes(handle, first, records.first(n), swap, bytes);
    krd_write_bytes(handle, first, bytes, status);
}

void krd_keep_zeros(int32_t handle, int32_t record) {
    static constexpr std::array<std::byte, KRECC> kZeros{};
    keep_written(handle, record, kZeros);
}

void krd_read_file_word(int32_t handle, int32_t address, int32_t swap, int32_t& value, int32_t& status) {
    value = 0;
    status = -1;
    if (address < 1) return;
    read_trace(handle, (address - 1) / KRECL + 1);
    std::array<std::byte, 4> bytes{};
    int32_t got = 0;
    pread_counted(handle, word_offset(address), bytes, 4, 4, got);
    if (got != 4) {
        note_system_error();
        return;
    }
    std::memcpy(&value, bytes.data(), 4);
    if (swap != 0) value = reverse_word(value);
    status = 0;
}

int32_t krd_read_file_bytes(int32_t handle, int32_t record, std::span<std::byte> bytes) {
    std::fill(bytes.begin(), bytes.end(), std::byte{0});
    if (record < 1 || bytes.size() < KRECC) return -1;
    read_trace(handle, record);
    int32_t got = 0;
    pread_counted(handle, record_offset(record), bytes.first(KRECC), KRECC, KRECC, got);
    if (got == KRECC) return 0;
    note_system_error();
    return -1;
}

void krd_write_word(int32_t handle, int32_t address, int32_t value, int32_t swap, int32_t& status) {
    status = -1;
    if (address < 1) return;
    const int32_t record = (address - 1) / KRECL + 1;
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(2X,A,I5,A,I8,A,I3)", "=====KRD===Debug: Physical Write;  Unit", handle, "  Record", record,
                ",  Swap:", swap);
    const int32_t stored = swap != 0 ? reverse_word(value) : value;
    std::array<std::byte, 4> bytes{};
    std::memcpy(bytes.data(), &stored, 4);
    if (!write_whole(handle, word_offset(address), bytes, 4)) return;
    status = 0;
    follow_write(handle, record, static_cast<std::size_t>((address - 1) % KRECL) * 4, bytes);
}

void krd_write_words_bytes(int32_t handle, int32_t address, std::span<const std::byte> bytes, int32_t& status) {
    status = -1;
    const int32_t record = address >= 1 ? (address - 1) / KRECL + 1 : 0;
    const std::size_t at = static_cast<std::size_t>(address - 1) % KRECL * 4;
    if (address < 1 || bytes.empty() || bytes.size() % 4 != 0 || at + bytes.size() > KRECC) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(2X,A,I5,A,I8,A,I3)", "=====KRD===Debug: Physical Write;  Unit", handle, "  Record", record,
                ",  Swap:", 0);
    const auto n = static_cast<int32_t>(bytes.size());
    if (!write_whole(handle, word_offset(address), bytes, n)) return;
    status = 0;
    follow_write(handle, record, at, bytes);
}

bool krd_kept_copy(int32_t handle, int32_t record, std::span<std::byte> bytes) {
    KrdKeptRun* run = kept_run_of(handle, record);
    if (run == nullptr || bytes.size() < KRECC) return false;
    const std::span<std::byte> kept = record_bytes(*run, record);
    std::copy(kept.begin(), kept.end(), bytes.begin());
    std::fill(bytes.begin() + KRECC, bytes.end(), std::byte{0});
    return true;
}

void krd_forget_kept_records(int32_t handle) {
    for (KrdKeptRun& run : KRDPHY.runs)
        if (run.handle == handle) run.whole = 0;
}

void krd_forget_kept_record(int32_t handle, int32_t record) {
    for (KrdKeptRun& run : KRDPHY.runs) {
        if (!holds(run, handle, record)) continue;
        if (record == run.first) {
            ++run.first;
            ++run.skip;
            --run.whole;
        } else {
            run.whole = record - run.first;  // the records after it go too
        }
    }
}

void krd_overlay_set(int32_t handle, std::span<const int32_t> records, std::span<const std::byte> images) {
    krd_overlay_drop(handle);
    KrdOverlay& o = KRDPHY.overlays.emplace_back();
    o.handle = handle;
    o.records.assign(records.begin(), records.end());
    o.bytes.assign(images.begin(), images.end());
}

int64_t krd_overlay_end(int32_t handle) {
    const KrdOverlay* o = overlay_of(handle);
    int64_t end = 0;
    if (o != nullptr)
        for (const int32_t record : o->records) end = std::max(end, (int64_t{record} - 1) * KRECB + KRECC);
    return end;
}

void krd_overlay_drop(int32_t handle) {
    krd_forget_kept_records(handle);
    std::erase_if(KRDPHY.overlays, [handle](const KrdOverlay& o) { return o.handle == handle; });
}

void krd_kept_records_reset() {
    for (KrdKeptRun& run : KRDPHY.runs) {
        run.whole = 0;
        run.used = 0;
    }
}

void ZPHRD(int32_t handle, int32_t record, std::span<int32_t> buffer, int32_t count, int32_t swap,
           int32_t& status) {
    read_trace(handle, record);
    const std::size_t nwords = record_words(count, buffer.size());
    std::array<std::byte, KRECC> area{};
    int32_t nread = 0;
    const auto n = static_cast<int32_t>(nwords * 4);
    pread_counted(handle, record_offset(record), area, n, n, nread);
    nread = overlaid(handle, record_offset(record), std::span(area).first(static_cast<std::size_t>(n)), nread);
    // Words not read stay zero: a short record never carries stale words.
    words_from_bytes(std::span(area).first(static_cast<std::size_t>(std::max(nread, 0))), buffer, nwords, swap,
                     status);
    if (status != 0) note_system_error();
}

void ZPHWR(int32_t handle, int32_t record, std::span<const int32_t> buffer, int32_t count, int32_t swap,
           int32_t& status) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(2X,A,I5,A,I8,A,I3)", "=====KRD===Debug: Physical Write;  Unit", handle, "  Record", record,
                ",  Swap:", swap);

    status = 0;
    const std::size_t nwords = record_words(count, buffer.size());
    std::array<int32_t, KRECB / 4> area{};  // the 4 bytes after the record stay zero
    for (std::size_t i = 0; i < nwords; ++i) area[i] = swap != 0 ? reverse_word(buffer[i]) : buffer[i];
    std::array<std::byte, KRECB> bytes{};
    std::memcpy(bytes.data(), area.data(), bytes.size());

    if (write_whole(handle, record_offset(record), bytes, KRECB)) {
        keep_written(handle, record, std::span(bytes).first(KRECC));
        return;
    }
    status = -1;
}

void ZMMRD(int32_t slot, int32_t record, std::span<int32_t> buffer, int32_t count, int32_t& status) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(2X,A,I4,A,I8)", "=====KRD===Debug: Read from memory;  array", slot, "  Record", record);

    const std::size_t nwords = record_words(count, buffer.size());
    const std::vector<std::byte>* area = slot_area(slot);
    const int64_t offset = record_offset(record);
    const int64_t size = area != nullptr ? static_cast<int64_t>(area->size()) : 0;
    status = 0;
    if (area == nullptr || record < 1 || !ZMMCPO(*area, offset / 4, buffer, static_cast<int32_t>(nwords))) {
        if (KRDSET.MLEVEL >= kLvAlways) {
            krd_msg("(2X,A,I12)", "**** Invalid memory location, record:", record);
            krd_msg("(2X,A,I12,A,I12)", "     Offset location:", offset, ",  Memory size:", size);
        }
        status = -1;
    }
}

void ZMMWR(int32_t slot, int32_t record, std::span<const int32_t> buffer, int32_t count, int32_t& status) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(2X,A,I4,A,I8)", "=====KRD===Debug: Write to memory;  array", slot, "  Record", record);

    status = -1;
    std::vector<std::byte>* area = slot_area(slot);
    if (area == nullptr || record < 1) return;
    const std::size_t nwords = record_words(count, buffer.size());
    const int64_t offset = record_offset(record);
    const int64_t needed = offset + static_cast<int64_t>(nwords) * 4;
    // Grow by a tenth, at least 100,000 and at most 5,000,000 bytes at a
    // time, until the record fits.
    while (static_cast<int64_t>(area->size()) < needed) {
        const int64_t size = static_cast<int64_t>(area->size());
        const int64_t growth = std::clamp<int64_t>(size / 10, 100000, 5000000);
        reallocatememc(slot, size + growth, status);
        if (status != 0) return;
    }
    status = ZMMCPI(*area, offset / 4, buffer, static_cast<int32_t>(nwords)) ? 0 : -1;
}

bool ZMMCPO(std::span<const std::byte> area, int64_t offset, std::span<int32_t> buffer, int32_t count) {
    if (offset < 0 || count < 0 || static_cast<std::size_t>(count) > buffer.size()) return false;
    const auto first = static_cast<uint64_t>(offset) * 4;
    const auto nbytes = static_cast<uint64_t>(count) * 4;
    if (first > area.size() || nbytes > area.size() - first) return false;
    if (nbytes > 0) std::memcpy(buffer.data(), area.data() + first, nbytes);
    return true;
}

bool ZMMCPI(std::span<std::byte> area, int64_t offset, std::span<const int32_t> buffer, int32_t count) {
    if (offset < 0 || count < 0 || static_cast<std::size_t>(count) > buffer.size()) return false;
    const auto first = static_cast<uint64_t>(offset) * 4;
    const auto nbytes = static_cast<uint64_t>(count) * 4;
    if (first > area.size() || nbytes > area.size() - first) return false;
    if (nbytes > 0) std::memcpy(area.data() + first, buffer.data(), nbytes);
    return true;
}

void reallocatememc(int32_t slot, int64_t nbytes, int32_t& status) {
    status = -1;
    std::vector<std::byte>* area = slot_area(slot);
    if (area == nullptr || nbytes < 0) return;
    try {
        area->resize(static_cast<std::size_t>(nbytes));
    } catch (const std::bad_alloc&) {
        return;
    } catch (const std::length_error&) {
        return;
    }
    status = 0;
    std::array<char, 32> hex{};
    const auto address = reinterpret_cast<std::uintptr_t>(area->data());
    const auto r = std::to_chars(hex.data(), hex.data() + hex.size(), address, 16);
    const std::string line = "\nEnter reallocatememc, address = " + std::string(hex.data(), r.ptr) +
                             "h, nbytes = " + std::to_string(nbytes) + "\n\n";
    std::fputs(line.c_str(), stderr);
}

int64_t krd_memory_size(int32_t slot) {
    const std::vector<std::byte>* area = slot_area(slot);
    return area != nullptr ? static_cast<int64_t>(area->size()) : 0;
}

void krd_memory_reset() {
    for (auto& area : KRDPHY.memory) std::vector<std::byte>().swap(area);
}

void ZAD2RC(int32_t address, int32_t& record, int32_t& word) {
    const int64_t r = (int64_t{address} - 1) / KRECL + 1;
    record = static_cast<int32_t>(r);
    word = static_cast<int32_t>(address - int64_t{KRECL} * (r - 1));
}

void ZRC2AD(int32_t& address, int32_t record, int32_t word) {
    address = static_cast<int32_t>(int64_t{KRECL} * (record - 1) + word);
}

void ZBYTRV(int32_t in, int32_t& out) { out = reverse_word(in); }

void ZBYTRA(std::span<int32_t> words, int32_t count) {
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), words.size());
    for (std::size_t i = 0; i < n; ++i) words[i] = reverse_word(words[i]);
}

void ZDPXCH(std::span<int32_t> words, int32_t count) {
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), words.size());
    for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(words[i], words[i + 1]);
}

void ZFLSHD(int32_t handle, int32_t& status) { status = HFSYNC(handle); }

bool krd_flush_file(int32_t handle, int32_t unit) {
    int32_t status = 0;
    ZFLSHD(handle, status);
    if (status == 0) {
        if (KRDSET.MLEVEL >= kLvRecordTrace) krd_free("---KRD:  File Buffers Flushed");
        return true;
    }
    krd_flush_failed(handle, unit, status);
    note_failure();
    NAPSEC(kFlushRetryPause);
    int32_t again = 0;
    ZFLSHD(handle, again);
    return false;
}
