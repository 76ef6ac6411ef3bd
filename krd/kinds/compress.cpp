#include "krd/kinds/compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "krd/kinds/tsbuf.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "support/abort.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/units.h"

namespace {

// ---- header layout (packed byte positions) ----------------------------------

constexpr int kMarker = 16;        // second byte of every section
constexpr int kHeaderWords = 9;    // header words without the repeat bitmap
constexpr int kByteMethod = 4;
constexpr int kByteCount = 5;      // 5-8: N
constexpr int kByteD = 9;
constexpr int kByteSize = 12;
constexpr int kBytePrecision = 13;
constexpr int kByteBaseGiven = 14;
constexpr int kByteBaseLength = 15;
constexpr int kByteBase = 16;      // 16-19
constexpr int kByteS = 22;
constexpr int kByteCallerSize = 25;
constexpr int kByteR = 26;
constexpr int kByteRLow = 28;
constexpr int kByteNMod = 29;
constexpr int kByteRHigh = 30;
constexpr int kByteEnd = 33;       // "E" without repeat removal
constexpr int kBitmapBit0 = 32 * 8;  // the bitmap's bit i is header bit kBitmapBit0 + i
constexpr int kByteBitmap = 33;
constexpr int kPrecisionBias = 10;
constexpr int kLengthC = 8, kLengthD = 13, kLengthS = 4, kLengthR = 7;

constexpr float kMaxDeltaValue = 1.0e12f;
constexpr float kMaxDeltaSpan = 65535.0f;
constexpr int32_t kMaxOneByteSteps = 254;

// ---- bytes and words ----------------------------------------------------------

int get_byte(std::span<const int32_t> w, int n) {
    int c = 0;
    PCKGET(w, n, c);
    return c;
}
void put_byte(std::span<int32_t> w, int n, int c) { PCKPUT(w, n, c & 0xFF); }

// A whole 32-bit value at bytes n..n+3, its bytes in packing order.
void put_whole(std::span<int32_t> w, int n, int32_t value) {
    const std::array<int32_t, 1> t{value};
    for (int k = 0; k < 4; ++k) put_byte(w, n + k, get_byte(t, k + 1));
}
int32_t get_whole(std::span<const int32_t> w, int n) {
    std::array<int32_t, 1> t{};
    for (int k = 0; k < 4; ++k) PCKPUT(t, k + 1, get_byte(w, n + k));
    return t[0];
}

// A one- or two-byte code i (from 1), least significant byte first, from
// byte `start` on.
void put_code(std::span<int32_t> w, int64_t start, int32_t i, int size, int32_t code) {
    const int64_t first = start + int64_t{i - 1} * size;
    for (int b = 0; b < size; ++b) put_byte(w, static_cast<int>(first + b), code >> (8 * b));
}
int32_t get_code(std::span<const int32_t> w, int64_t start, int32_t i, int size) {
    const int64_t first = start + int64_t{i - 1} * size;
    uint32_t code = 0;
    for (int b = 0; b < size; ++b)
        code |= static_cast<uint32_t>(get_byte(w, static_cast<int>(first + b))) << (8 * b);
    return static_cast<int32_t>(code);
}

float real_of(int32_t word) { return std::bit_cast<float>(word); }
int32_t word_of(float value) { return std::bit_cast<int32_t>(value); }

bool is_missing(float v) { return v == kKrdMissing || v == kKrdNotStored; }

// 10**p as a single real.
float power10(int p) { return krd_to_single(std::pow(10.0, p)); }

// v rounded to the grid of `scale` steps per unit (halves away from zero).
float on_grid(float v, float scale) { return std::round(v * scale) / scale; }

std::size_t at(int32_t i) { return static_cast<std::size_t>(i - 1); }

// Words of room, limited by what the array really holds.
int32_t room_of(int32_t room, std::size_t size) {
    return static_cast<int32_t>(std::min<int64_t>(room, static_cast<int64_t>(size)));
}

// Values to code: the caller's values, or the stored values that repeat
// removal left in the data array (coded in place, front to back).
struct Source {
    std::span<const float> values;
    std::span<const int32_t> data;
    bool in_data;
    float operator()(int32_t i) const { return in_data ? real_of(data[at(i)]) : values[at(i)]; }
};

// ---- compression steps --------------------------------------------------------

// Writes the header's fixed sections; the caller has zeroed the header.
void ZCHDR(std::span<int32_t> header, int32_t method, int32_t N, int32_t delta_size,
           int32_t precision, bool base_given, float base) {
    put_byte(header, 1, 'C');
    put_byte(header, 2, kMarker);
    put_byte(header, 3, kLengthC);
    put_byte(header, kByteMethod, method);
    put_whole(header, kByteCount, N);
    put_byte(header, kByteD, 'D');
    put_byte(header, kByteD + 1, kMarker);
    put_byte(header, kByteD + 2, kLengthD);
    put_byte(header, kByteSize, delta_size);
    put_byte(header, kBytePrecision, precision + kPrecisionBias);
    put_byte(header, kByteBaseGiven, base_given ? 1 : 0);
    put_byte(header, kByteBaseLength, 4);
    put_whole(header, kByteBase, base_given ? word_of(base) : 0);
    put_byte(header, kByteS, 'S');
    put_byte(header, kByteS + 1, kMarker);
    put_byte(header, kByteS + 2, kLengthS);
    put_byte(header, kByteCallerSize, delta_size);
    put_byte(header, kByteR, 'R');
    put_byte(header, kByteR + 1, kMarker);
    put_byte(header, kByteRLow, kLengthR);
    put_byte(header, kByteNMod, 0);
    put_byte(header, kByteRHigh, 0);
    put_byte(header, kByteEnd, 'E');
}

// Repeat removal: the bitmap goes to the header, the stored values to the
// data; stored = their count.
void ZCRPT(std::span<const float> values, int32_t N, std::span<int32_t> data, int32_t room,
           std::span<int32_t> header, int32_t& stored, int32_t& status) {
    const int32_t W = (N + 31) / 32;
    std::fill_n(header.begin() + (kHeaderWords - 1), W, 0);
    stored = 0;
    for (int32_t i = 1; i <= N; ++i) {
        const bool repeat = i > 1 && values[at(i)] == values[at(i - 1)];
        int bit = repeat ? 1 : 0;
        BITGS(header, kBitmapBit0 + i, bit, false);
        if (repeat) continue;
        if (stored >= room) {
            status = kCmpRepeatRoom;
            return;
        }
        data[static_cast<std::size_t>(stored++)] = word_of(values[at(i)]);
    }
    const int32_t length = kLengthR + 1 + 4 * W;
    put_byte(header, kByteRLow, length);
    put_byte(header, kByteNMod, N % 32);
    put_byte(header, kByteRHigh, length / 256);
    put_byte(header, kByteR + length, 'E');
}

// Delta coding of count values from src into data(1..); see ZCMPRS.
void ZCDLT(const Source& src, int32_t count, std::span<int32_t> data, int32_t room, float& base,
           bool base_given, int32_t& delta_size, int32_t precision, std::span<int32_t> header,
           int32_t& data_length, int32_t& status) {
    if (count > room) {
        status = kCmpDeltaRoom;
        return;
    }
    if (precision < -6 || precision > 6) {
        status = kCmpDeltaPrecision;
        return;
    }
    const float scale = power10(-precision);
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (int32_t i = 1; i <= count; ++i) {
        const float v = src(i);
        if (!(std::fabs(v) < kMaxDeltaValue)) {  // also not a number
            status = kCmpDeltaValue;
            return;
        }
        if (is_missing(v)) continue;
        const float r = on_grid(v, scale);
        if (!any || r < lo) lo = r;
        if (!any || r > hi) hi = r;
        any = true;
    }
    float from = lo;
    if (base_given) {
        if (!(std::fabs(base) < kMaxDeltaValue)) {
            status = kCmpDeltaValue;
            return;
        }
        from = on_grid(base, scale);
    } else {
        base = lo;
    }
    const float span = (hi - from) * scale;
    if (span >= kMaxDeltaSpan) {
        status = kCmpDeltaRange;
        return;
    }
    // A given base above a value would need a negative code.
    if (span + 1.0f <= -1.0f || (any && std::round((lo - from) * scale) < 0.0f)) {
        status = kCmpDeltaBase;
        return;
    }
    const auto steps = static_cast<int32_t>(span + 1.0f);
    int size = steps <= kMaxOneByteSteps ? 1 : 2;
    if ((delta_size == 1 || delta_size == 2) && delta_size >= size) size = delta_size;
    const int32_t marker = size == 1 ? 0xFF : 0xFFFF;
    // The all-ones code is reserved for missing values.
    if (std::round(span) >= static_cast<float>(marker)) {
        status = kCmpDeltaRange;
        return;
    }
    const int32_t words = static_cast<int32_t>((int64_t{count} * size + 3) / 4);
    if (words > room) {
        status = kCmpDeltaCodeRoom;
        return;
    }
    data_length = words;
    delta_size = size;
    status = 0;
    for (int32_t i = 1; i <= count; ++i) {
        const float v = src(i);
        const int32_t code =
            is_missing(v) ? marker : static_cast<int32_t>(std::round((on_grid(v, scale) - from) * scale));
        put_code(data, 1, i, size, code);
    }
    put_byte(header, kByteSize, size);
    put_whole(header, kByteBase, word_of(from));
}

// Packed reals: count values from src become two-byte codes in data(1..).
void ZCPRC(const Source& src, int32_t count, std::span<int32_t> data, int32_t room,
           int32_t& data_length, int32_t& status) {
    const int32_t words = (count + 1) / 2;
    if (words > room) {
        status = kCmpPackedRoom;
        return;
    }
    for (int32_t i = 1; i <= count; ++i) {
        if (std::isnan(src(i))) {
            status = kCmpPackedValue;
            return;
        }
    }
    for (int32_t i = 1; i <= count; ++i) put_code(data, 1, i, 2, ZR2PAK(src(i)));
    data_length = words;
    status = 0;
}

// ---- uncompression steps -------------------------------------------------------

// What a header says.
struct HeaderInfo {
    int32_t method = 0;
    int32_t N = 0;
    int32_t stored = 0;      // with repeat removal: values kept
    int32_t r_length = 0;    // length of section R
    int size = 0;            // delta size, or the size of packed codes' offsets
    int precision = 0;
    float base = 0.0f;
};

// Bit i of the repeat bitmap, read as BITGS reads it (bit (i-1) mod 8 of
// the bitmap's byte (i-1)/8 + 1).
bool repeat_bit(std::span<const int32_t> header, int32_t i) {
    const int byte = get_byte(header, kByteBitmap + (i - 1) / 8);
    return ((byte >> ((i - 1) % 8)) & 1) != 0;
}

// How many of bits 1..N of the repeat bitmap are set: whole words first
// (the bitmap starts on a word, and a word's count does not depend on its
// byte order), then the bytes left, a byte at a time.
int32_t repeat_count(std::span<const int32_t> header, int32_t N) {
    static_assert((kByteBitmap - 1) % 4 == 0);
    constexpr int32_t kFirstWord = (kByteBitmap - 1) / 4;
    int32_t set = 0;
    const int32_t words = N / 32;
    for (int32_t k = 0; k < words; ++k)
        set += std::popcount(static_cast<uint32_t>(header[static_cast<std::size_t>(kFirstWord + k)]));
    const int32_t full = N / 8;
    for (int32_t k = 4 * words; k < full; ++k)
        set += std::popcount(static_cast<unsigned>(get_byte(header, kByteBitmap + k)));
    if (const int32_t rest = N % 8; rest != 0) {
        const auto last = static_cast<unsigned>(get_byte(header, kByteBitmap + full));
        set += std::popcount(last & ((1u << rest) - 1u));
    }
    return set;
}

// Checks the header's section chain within its first `bytes` bytes.
int32_t ZCKCHD(std::span<const int32_t> header, int32_t NCHEAD, int bytes, int32_t& r_length) {
    if (NCHEAD < 1) return kUncHeaderLength;
    if (get_byte(header, 2) != kMarker) return kUncMarker;
    static constexpr std::array<char, 5> kLetters{'C', 'D', 'S', 'R', 'E'};
    int64_t start = 1;
    for (const char letter : kLetters) {
        if (start > bytes || get_byte(header, static_cast<int>(start)) != letter) return kUncSections;
        if (letter == 'E') break;
        const int64_t last = letter == 'R' ? start + 4 : start + 2;
        if (last > bytes) return kUncSections;
        int64_t length = get_byte(header, static_cast<int>(start + 2));
        if (letter == 'R') {
            length += 256 * int64_t{get_byte(header, static_cast<int>(start + 4))};
            r_length = static_cast<int32_t>(length);
        }
        start += length;
    }
    return 0;
}

int32_t ZUCHDR(std::span<const int32_t> header, int32_t NCHEAD, int32_t value_room, HeaderInfo& h) {
    const int32_t words = room_of(NCHEAD, header.size());
    const int bytes = 4 * words;
    if (const int32_t s = ZCKCHD(header, NCHEAD, bytes, h.r_length); s != 0) return s;
    h.method = get_byte(header, kByteMethod);
    if (h.method < 1 || h.method > kCompMaxMethod) return kUncMethod;
    h.N = get_whole(header, kByteCount);
    if (h.N < 1) return kUncCount;
    if (h.N > value_room) return kUncValueRoom;
    if ((h.method & kCompRepeat) != 0) {
        const int32_t W = (h.N + 31) / 32;
        if (W > words - (kHeaderWords - 1)) return kUncBitmap;
        h.stored = h.N - repeat_count(header, h.N);
    }
    if ((h.method & kCompDelta) != 0) {
        if (get_byte(header, kByteD) != 'D') return kUncNoDelta;
        h.size = get_byte(header, kByteSize);
        h.precision = get_byte(header, kBytePrecision) - kPrecisionBias;
        h.base = real_of(get_whole(header, kByteBase));
    } else if ((h.method & kCompPacked) != 0) {
        h.size = get_byte(header, kByteCallerSize);
    }
    return 0;
}

// Decoded value i goes to values(i), or to data word i when decoding in
// place for repeat removal.
struct Target {
    std::span<float> values;
    std::span<int32_t> data;
    bool in_data;
    void set(int32_t i, float v) const {
        if (in_data) data[at(i)] = word_of(v);
        else values[at(i)] = v;
    }
    float get(int32_t i) const { return in_data ? real_of(data[at(i)]) : values[at(i)]; }
};

// The checks of the delta codes before any is decoded.
int32_t delta_check(const HeaderInfo& h, int32_t count, int32_t data_room, bool in_data) {
    // Sizes above 4 would overrun the codes not yet read when decoding in place.
    if (h.size < 1 || h.size > 4) return kUncDeltaSize;
    if (count < 1) return kUncDeltaCount;
    if ((int64_t{count} * h.size + 3) / 4 > data_room || (in_data && count > data_room))
        return kUncDataRoom;
    return 0;
}

// The value of delta code i (from 1) of a block of Size-byte codes: the
// missing-value marker (all bits of the code set) gives the missing value,
// any other code base + code steps. The byte order is taken once, when the
// decoder is made, and so is the check that codes 1..count lie inside the
// data words: decoding then reads them without a check a byte.
template <int Size>
class DeltaDecoder {
public:
    DeltaDecoder(const HeaderInfo& h, std::span<const int32_t> data, int32_t count)
        : bytes_(std::as_bytes(data)),
          flip_(BKDATW.IBSWAP == 0 ? 0U : 3U),
          base_(h.base),
          step_(power10(h.precision)) {
        // delta_check has made sure of this: reading the last code's last byte
        // through the checked access stops the program should it ever slip.
        if (count > 0) PackedBytes(data).get(int64_t{count} * Size);
    }
    float operator()(int32_t i) const {
        const std::size_t first = static_cast<std::size_t>(i - 1) * Size;
        uint32_t code = 0;
        for (std::size_t b = 0; b < Size; ++b)
            code |= std::to_integer<uint32_t>(bytes_[(first + b) ^ flip_]) << (8 * b);
        if (code == kMarker) return kKrdMissing;
        return base_ + step_ * static_cast<float>(static_cast<int32_t>(code));
    }

private:
    static constexpr uint32_t kMarker = Size == 4 ? 0xFFFFFFFFu : (1u << (8 * Size)) - 1u;
    std::span<const std::byte> bytes_;
    std::size_t flip_;
    float base_;
    float step_;
};

// Calls decode_all with the decoder of codes 1..count for the block's code
// size (1 to 4, checked before), so that the loop over the block is made
// for each size.
template <class F>
int32_t with_decoder(const HeaderInfo& h, std::span<const int32_t> data, int32_t count, F&& decode_all) {
    switch (h.size) {
        case 1: return decode_all(DeltaDecoder<1>(h, data, count));
        case 2: return decode_all(DeltaDecoder<2>(h, data, count));
        case 3: return decode_all(DeltaDecoder<3>(h, data, count));
        default: return decode_all(DeltaDecoder<4>(h, data, count));
    }
}

int32_t ZUCDLT(const HeaderInfo& h, int32_t count, std::span<int32_t> data, int32_t data_room,
               const Target& out) {
    if (const int32_t s = delta_check(h, count, data_room, out.in_data); s != 0) return s;
    if (PackedBytes::usable()) {
        return with_decoder(h, data, count, [&](const auto& decode) -> int32_t {
            if (!out.in_data) {
                for (int32_t i = 1; i <= count; ++i) out.values[at(i)] = decode(i);
                return 0;
            }
            // Back to front: decoding in place, word i holds codes i and on only.
            for (int32_t i = count; i >= 1; --i) out.data[at(i)] = word_of(decode(i));
            return 0;
        });
    }
    const uint32_t marker = h.size == 4 ? 0xFFFFFFFFu : (1u << (8 * h.size)) - 1u;
    const float step = power10(h.precision);
    for (int32_t i = count; i >= 1; --i) {
        const int32_t code = get_code(data, 1, i, h.size);
        if (static_cast<uint32_t>(code) == marker) out.set(i, kKrdMissing);
        else out.set(i, h.base + step * static_cast<float>(code));
    }
    return 0;
}

// Delta codes behind repeat removal, in one pass over the block: each value
// is a repeat of the one before or the next code decoded, straight into
// values(1..N). The data words keep their codes. The repeat bits come a
// byte for eight values; eight values without a repeat among them are
// decoded straight on.
int32_t delta_with_repeats(const HeaderInfo& h, std::span<const int32_t> header, std::span<const int32_t> data,
                           int32_t data_room, std::span<float> values) {
    if (const int32_t s = delta_check(h, h.stored, data_room, true); s != 0) return s;
    const PackedBytes bitmap(header);
    return with_decoder(h, data, h.stored, [&](const auto& decoder) -> int32_t {
        const auto decode = decoder;  // a copy of its own, kept in registers
        int32_t next = 1;
        for (int32_t first = 1; first <= h.N; first += 8) {
            const int bits = bitmap.get(kByteBitmap + (first - 1) / 8);
            const int32_t last = std::min(h.N, first + 7);
            if (bits == 0 && next + (last - first) <= h.stored) {
                for (int32_t i = first; i <= last; ++i) values[at(i)] = decode(next++);
                continue;
            }
            for (int32_t i = first; i <= last; ++i) {
                const bool repeat = i > 1 && ((bits >> ((i - 1) % 8)) & 1) != 0;
                if (!repeat && next > h.stored) return kUncDataRoom;
                values[at(i)] = repeat ? values[at(i - 1)] : decode(next++);
            }
        }
        return 0;
    });
}

int32_t ZUCPRC(const HeaderInfo& h, int32_t count, int32_t first, std::span<int32_t> data,
               int32_t data_room, const Target& out) {
    if (count < 1) return kUncPackedCount;
    const int64_t start = int64_t{first - 1} * h.size + 1;
    if (start - 1 + 2 * int64_t{count} > 4 * int64_t{data_room} || (out.in_data && count > data_room))
        return kUncDataRoom;
    int64_t from = start;
    if (out.in_data && start > 1) {
        // Move the codes to the front first so that decoding in place, back to
        // front, never overwrites a code not yet read.
        for (int64_t b = 0; b < 2 * int64_t{count}; ++b)
            put_byte(data, static_cast<int>(1 + b), get_byte(data, static_cast<int>(start + b)));
        from = 1;
    }
    for (int32_t i = count; i >= 1; --i) {
        float v = out.get(i);
        ZR2UNP(get_code(data, from, i, 2), v);
        out.set(i, v);
    }
    return 0;
}

int32_t ZUCRPT(const HeaderInfo& h, std::span<const int32_t> header, std::span<const int32_t> data,
               std::span<float> values) {
    if (h.stored < 1) return kUncRepeatCount;
    int32_t next = 1;
    for (int32_t i = 1; i <= h.N; ++i) {
        if (i > 1 && repeat_bit(header, i)) {
            values[at(i)] = values[at(i - 1)];
            continue;
        }
        if (next > h.stored) return kUncDataRoom;
        values[at(i)] = real_of(data[at(next++)]);
    }
    return 0;
}

[[noreturn]] void caller_fault(std::string_view text) {
    unit_write(kConsoleOut, text);
    ABORT();
}

}  // namespace

// ---- public routines -------------------------------------------------------------

void ZCMPRS(std::span<const float> values, int32_t N, int32_t method, float& base, bool base_given,
            int32_t& delta_size, int32_t precision, std::span<int32_t> data, int32_t& data_length,
            int32_t data_room, std::span<int32_t> header, int32_t& NCHEAD, int32_t header_room,
            int32_t& status) {
    const int32_t room = room_of(data_room, data.size());
    if (N < 1) {
        status = kCmpNoValues;
        return;
    }
    if (room < 1) {
        status = kCmpNoRoom;
        return;
    }
    if (method < 1 || method > kCompMaxMethod) {
        status = kCmpMethod;
        return;
    }
    const bool repeat = (method & kCompRepeat) != 0;
    const int32_t W = repeat ? (N + 31) / 32 : 0;
    if (kHeaderWords + W > room_of(header_room, header.size())) {
        status = kCmpHeaderRoom;
        return;
    }
    if (static_cast<std::size_t>(N) > values.size()) caller_fault(" ERROR - ZCMPRS: FEWER VALUES THAN N");

    status = 0;
    std::fill_n(header.begin(), kHeaderWords + W, 0);
    ZCHDR(header, method, N, delta_size, precision, base_given, base);
    NCHEAD = kHeaderWords;

    int32_t count = N;
    if (repeat) {
        ZCRPT(values, N, data, room, header, count, status);
        if (status != 0) return;
        NCHEAD = kHeaderWords + W;
        if (method == kCompRepeat) {
            data_length = count;
            return;
        }
    }
    const Source src{values, data, repeat};
    if ((method & kCompDelta) != 0)
        ZCDLT(src, count, data, room, base, base_given, delta_size, precision, header, data_length, status);
    else
        ZCPRC(src, count, data, room, data_length, status);
}

void ZUNCMP(std::span<float> values, int32_t value_room, int32_t first, int32_t& nvals,
            std::span<int32_t> data, int32_t& data_length, int32_t data_room,
            std::span<const int32_t> header, int32_t NCHEAD, int32_t& status) {
    if (first < 1) {
        status = kUncFirst;
        return;
    }
    HeaderInfo h;
    status = ZUCHDR(header, NCHEAD, room_of(value_room, values.size()), h);
    if (status != 0) return;
    nvals = h.N;
    const int32_t room = room_of(data_room, data.size());
    const bool repeat = (h.method & kCompRepeat) != 0;
    const Target out{values, data, repeat};
    const int32_t count = repeat ? h.stored : h.N;
    if (repeat && (h.method & kCompDelta) != 0 && PackedBytes::usable()) {
        status = delta_with_repeats(h, header, data, room, values);
        if (status == 0) data_length = (h.r_length - 4 + 3) / 4;
        return;
    }
    if ((h.method & kCompDelta) != 0) {
        status = ZUCDLT(h, count, data, room, out);
    } else if ((h.method & kCompPacked) != 0) {
        status = ZUCPRC(h, count, first, data, room, out);
    } else if (count > room) {
        status = kUncDataRoom;
    }
    if (status != 0 || !repeat) return;
    data_length = (h.r_length - 4 + 3) / 4;
    status = ZUCRPT(h, header, data, values);
}

int32_t ZR2PAK(float v) {
    if (v == 0.0f) return 1001;
    if (std::isnan(v)) return 0;
    const bool negative = v < 0.0f;
    const float a = std::fabs(v);
    if (std::isinf(a)) return negative ? 1005 : 1004;
    const auto e = static_cast<int32_t>(std::trunc(std::log10(static_cast<double>(a))));
    int32_t k = e + 13;
    if (k <= 0) return negative ? 1003 : 1002;
    if (k > 31) return negative ? 1005 : 1004;
    auto m = static_cast<int32_t>(std::round(a / power10(e - 2)));
    if (m >= 1000) {
        m = 100;
        ++k;
        // A carry past the largest exponent would not fit in two bytes.
        if (k > 31) return negative ? 1005 : 1004;
    }
    return (negative ? k + 32 : k) * 1024 + m;
}

void ZR2UNP(int32_t code, float& value) {
    switch (code) {
    case 1001: value = 0.0f; return;
    case 1002: value = 1.0e-37f; return;
    case 1003: value = -1.0e-37f; return;
    case 1004: value = 1.0e37f; return;
    case 1005: value = -1.0e37f; return;
    default: break;
    }
    if (code < 1024) return;
    const int32_t c = code / 1024;
    const double m = code % 1024;
    if (c <= 32) value = krd_to_single(m * std::pow(10.0, c - 15));
    else value = krd_to_single(-(m * std::pow(10.0, c - 47)));
}

// ---- ZGETCI ----------------------------------------------------------------------

namespace {

constexpr int kPartCount = 6;
constexpr int kMaxPattern = 64;

// Reading the compression-information record through its cache in IFLTAB.
struct CompressionCache {
    std::span<int32_t> IFLTAB;
    std::span<int32_t> words;  // IFLTAB words 307-381
    int32_t address;           // file word address of the record
    int32_t length;            // record words
    int32_t offset = 0;        // cache word j holds record word offset + j

    // Loads up to 75 record words from record word p on; false on a read error.
    bool load(int32_t p) {
        const int32_t n = std::min(KCOMPL, length - p + 1);
        std::fill(words.begin(), words.end(), 0);
        offset = p - 1;
        return ZGTREC(IFLTAB, words, n, address + p - 1, false) == 0;
    }
    bool holds(int32_t p) const { return p > offset && p <= offset + KCOMPL; }
    int32_t word(int32_t p) const { return words[static_cast<std::size_t>(p - offset - 1)]; }
    // Last record word of the cache that belongs to the record.
    int32_t last() const { return std::min(offset + KCOMPL, length); }
};

struct Pattern {
    bool given = false;
    int length = 0;
    std::array<char, kMaxPattern> text{};
    std::string_view view() const { return {text.data(), static_cast<std::size_t>(length)}; }
};

bool part_matches(std::string_view part, const Pattern& pat, bool literal) {
    if (!pat.given) return true;
    const std::string_view p = pat.view();
    if (literal || p.empty()) return part == p;
    if (p == "@") return true;
    if (p.back() == '@') return part.starts_with(p.substr(0, p.size() - 1));
    if (p.front() == '@') return part.find(p.substr(1)) != std::string_view::npos;
    return part == p;
}

}  // namespace

void ZGETCI(std::span<int32_t> IFLTAB, std::string_view A, std::string_view B, std::string_view C,
            std::string_view D, std::string_view E, std::string_view F, int32_t& method, float& base,
            bool& base_given, bool& two_byte, int32_t& precision) {
    method = 0;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_msg("(4X,A)", "----KRD--- Entering ZGETCI");
    const bool literal = precision == -99;
    int32_t position = 0;
    CompressionCache cache{IFLTAB, ifl_words(IFLTAB, IFL_COMPR, KCOMPL), ifl(IFLTAB, 81), ifl(IFLTAB, 82)};
    const int32_t saved_swap = BKDATW.IBSWAP;
    BKDATW.IBSWAP = ifl(IFLTAB, IFL_SWAP) != 0 ? -1 : 0;

    const std::array<std::string_view, kPartCount> given{A, B, C, D, E, F};
    std::array<std::string_view, kPartCount> parts;
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i] = given[i].substr(0, static_cast<std::size_t>(NBLAST(given[i])));

    bool ok = cache.length > 0;
    if (!ok) cache.words[0] = 0;
    else if (cache.words[0] == 0) ok = cache.load(1);

    for (int32_t P = 1; ok;) {
        position = P;
        if (P > cache.length) break;
        if (!cache.holds(P) && !cache.load(P)) break;
        int32_t next = cache.word(P);
        if (next == 0) break;
        if (next > cache.offset + KCOMPL) {
            if (!cache.load(P)) break;
            next = cache.word(P);
        }
        if (next <= P) break;  // a chain that does not advance ends the walk

        // Entry bytes count from the first byte of its word 3; only words of
        // the entry that lie in the cache are read.
        const int32_t end_word = std::min(next - 1, cache.last());
        const int nbytes = std::max(0, 4 * (end_word - (P + 1)));
        const int first_char = 4 * (P + 1 - cache.offset);
        const auto byte = [&](int b) { return get_byte(cache.words, first_char + b); };
        if (nbytes < 5 || byte(1) == 0) {
            P = next;
            continue;
        }
        std::array<Pattern, kPartCount> table{};
        bool valid = true;
        for (int n = byte(5), pos = 6; n > 0; --n) {
            if (pos + 1 > nbytes) {
                valid = false;
                break;
            }
            const int part = byte(pos), length = byte(pos + 1);
            if (part < 1 || part > kPartCount || length > kMaxPattern || pos + 1 + length > nbytes) {
                valid = false;
                break;
            }
            Pattern& pat = table[static_cast<std::size_t>(part - 1)];
            pat.given = true;
            pat.length = length;
            for (int c = 0; c < length; ++c) pat.text[static_cast<std::size_t>(c)] = static_cast<char>(byte(pos + 2 + c));
            pos += 2 + length;
        }
        bool match = valid;
        for (std::size_t i = 0; match && i < parts.size(); ++i) match = part_matches(parts[i], table[i], literal);
        if (!match) {
            P = next;
            continue;
        }
        method = byte(1);
        if (method == 2 || method == 3) {
            precision = byte(4) - 50;
            two_byte = byte(3) == 2;
            if (byte(2) == 1) {
                base = real_of(cache.word(P + 1));
                base_given = true;
            }
        }
        if (literal) precision = P;
        break;
    }
    if (cache.offset != 0) cache.words[0] = 0;
    BKDATW.IBSWAP = saved_swap;
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(4X,A,I4,A,I4)", "----KRD--- Exiting ZGETCI;  JCOMP:", method, ",   Position:", position);
}
