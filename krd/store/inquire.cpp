/*
 * Answers inquiries by keyword about an open file and the library's settings, as a number, a text
 * or both. The record layer is asked first, and only what it declines is matched here against
 * four-character keys. Answers are gathered in a local structure and copied to the caller at the
 * end, so an argument for which a key has no answer keeps the caller's value. One key, "CLEA",
 * stores values instead of reporting them. Some counters are read again from the file first; the
 * other answers use the table and settings as they stand.
 */
#include "krd/store/inquire.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "krd/store/buffers.h"
#include "krd/store/datatypes.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/recinq.h"
#include "support/fixtext.h"
#include "support/packed.h"

namespace {

constexpr int kWorkText = 128;

// The integer part of a single-precision value; 0 for NaN, and values beyond
// 32 bits are held at the limit.
int32_t trunc_i32(float x) {
    if (std::isnan(x)) return 0;
    // 2147483520 is the largest float below 2^31. Anything above it would not fit, and casting
    // such a value is undefined, so the limits are tested before the cast.
    if (x >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// One inquiry's answer. An empty number or has_text false means the caller's argument is left
// alone, which differs from answering 0 or blanks.
struct Answer {
    std::optional<int32_t> number;
    bool has_text = false;
    FixedText<kWorkText> text;  // blanks

    void set(std::string_view t) {
        has_text = true;
        text = t;
    }
    void on_off(bool on) {
        number = on ? 1 : 0;
        set(on ? "ON" : "OFF");
    }
};

// Characters of IFLTAB words, unpacked in the file's order.
void unpack(std::span<int32_t> IFLTAB, int first_word, int nchars, Answer& a) {
    // Set by hand because the characters are written straight into the text, not through set().
    // ZINQIR has set BKDATW.IBSWAP for this file before coming here.
    a.has_text = true;
    PCKTXT(ifl_words(IFLTAB, first_word, krd_words(nchars)), 1, nchars, a.text.span(), 1);
}

void answer(std::span<int32_t> IFLTAB, std::string_view keyword, std::string_view key,
            std::span<const char> text_in, int32_t number_in, Answer& a) {
    const auto r = [&](int n) { return root(IFLTAB, n); };
    // Root counters another process may have changed are read afresh.
    const auto reread = [&] { ZRDPRM(IFLTAB, false); };

    if (key == "UNIT") {
        a.number = ifl(IFLTAB, IFL_UNIT);
    } else if (key == "MLEV" || key == "MLVL") {
        a.number = KRDSET.MLEVEL;
    } else if (key == "MUNI" || key == "MLFN") {
        a.number = KRDSET.MUNIT;
    } else if (key == "NAME") {
        unpack(IFLTAB, IFL_FNAME, IFL_FNAME_C, a);
    } else if (key == "LWDA") {
        unpack(IFLTAB, ifl_root_word(ROOT_LWDATE), KDATEC, a);
    } else if (key == "LWTI") {
        unpack(IFLTAB, ifl_root_word(ROOT_LWTIME), KTIMEC, a);
    } else if (key == "FDAT") {
        unpack(IFLTAB, ifl_root_word(ROOT_CDATE), KDATEC, a);
    } else if (key == "ZONE") {
        a.number = KRDSET.zone_read;
        a.set(KRDSET.zone_read_text.view());
    } else if (key == "FVER") {
        a.number = 6;
        unpack(IFLTAB, ifl_root_word(ROOT_VERS), KVERSC, a);
    } else if (key == "VERS") {
        a.number = 6;
        a.set(KRDSET.version.view());
    } else if (key == "TABL") {
        a.number = r(ROOT_KTABLE);
        a.set(r(ROOT_KTABLE) == KTABLE_DYNAMIC ? "DYNAMIC" : "STABLE");
    } else if (key == "HSIZ") {
        a.number = r(ROOT_SIZECL);
    } else if (key == "NREC") {
        reread();
        a.number = r(ROOT_NREC);
    } else if (key == "SIZE") {
        reread();
        // Kilobytes of 1000 on disk. The file size word is the first free address, so one less is
        // the words used; 1.007874 is 512/508, the record spacing over the bytes of words in a
        // record. An address of 12701 gives 12700 words, 50800 bytes, 51200 with the spacing, and
        // so 51.
        a.number = trunc_i32(4.0f * static_cast<float>(r(ROOT_FSIZE) - 1) * 1.007874f / 1000.0f);
    } else if (key == "DEAD") {
        reread();
        const int32_t used = r(ROOT_FSIZE) - 1;
        // Dead words as a whole percentage of the words used, cut off, not rounded: 3175 of 12700
        // gives 25. The test for 0 avoids a division by zero.
        a.number = used == 0 ? 0
                             : trunc_i32(static_cast<float>(r(ROOT_DEAD)) / static_cast<float>(used) * 100.0f);
    } else if (key == "TYPE") {
        a.number = ifl(IFLTAB, IFL_DTYPE);
        a.set(krd_type_code(ifl(IFLTAB, IFL_DTYPE)));
    } else if (key == "80CO") {
        a.on_off(KRDSET.short_log);
    } else if (key == "READ") {
        a.on_off(ifl(IFLTAB, IFL_RDONLY) == 1);
    } else if (key == "ABOR") {
        a.on_off(KRDSET.abort_on_error);
    } else if (key == "MULT") {
        a.number = ifl(IFLTAB, IFL_KMULT);
        a.set(" ");
    } else if (key == "STAT") {
        a.number = ifl(IFLTAB, IFL_STATUS);
    } else if (key == "KSTA") {
        // The position of the status word in IFLTAB, not its value; "STAT" gives the value.
        a.number = IFL_STATUS;
    } else if (key == "CLEA") {
        // Here the caller's number and text are input: they replace the first error kept in the
        // settings, and the number also goes into this table's status word. Nothing is put in the
        // answer, so both arguments come back unchanged.
        KRDSET.first_error = number_in;
        KRDSET.first_error_text = std::string_view(text_in.data(), text_in.size());
        ifl(IFLTAB, IFL_STATUS) = number_in;
    } else if (key == "ERRO") {
        a.number = KRDSET.first_error;
        a.set(KRDSET.first_error_text.view());
    } else if (key == "QPRO") {
        a.on_off(KRDSET.quality_protect);
    } else if (key == "REMO") {
        a.on_off(ifl(IFLTAB, IFL_REMOTE) == 1);
    } else if (key == "SWAP") {
        a.on_off(ifl(IFLTAB, IFL_SWAP) == 1);
    } else if (key == "POIN") {
        const int32_t bin = r(ROOT_BINSIZE);
        const int32_t hashes = r(ROOT_HASHUSED);
        if (bin < 1 || hashes < 1) {
            a.number = 0;
        } else {
            // Records held against an estimated capacity, in percent. Bins of 127 words give 127 /
            // 112 * 3.5, about 3.97 records per hash code used; with 1000 hash codes, 3000 records
            // give 75. The floor of 0.01 keeps the result from dropping to 0 in a sparse file.
            const float capacity = static_cast<float>(bin) / 112.0f * 3.5f * static_cast<float>(hashes);
            const float u = std::max(static_cast<float>(r(ROOT_NREC)) / capacity, 0.01f);
            a.number = trunc_i32(100.0f * u);
        }
    } else if (key == "COLL") {
        a.on_off(r(ROOT_COLL) == 1);
    } else {
        a.number = -1;
        a.set(" ");
        if (KRDSET.MLEVEL >= kLvReadLog) krd_msg("(A,A)", " ----ZINQIR - Unrecognized Inquire: ", keyword);
    }
}

}  // namespace

void ZINQIR(std::span<int32_t> IFLTAB, std::string_view keyword, std::span<char> text, int32_t& number) {
    krd_init_once();
    // Only the first four characters count here, so "NREC" and "NRECORDS" ask the same; the record
    // layer gets the whole keyword.
    const FixedText<4> key(keyword.substr(0, std::min<std::size_t>(4, keyword.size())));
    if (KRDSET.MLEVEL >= kLvSettingsTrace)
        krd_msg("(9X,A,A,A)", "-----KRD---Debug:  Enter ZINQIR;  Flag: -", key.view(), "-");

    // Texts packed in the table and the root copy are in the file's order.
    BKDATW.IBSWAP = ifl(IFLTAB, IFL_SWAP) != 0 ? -1 : 0;
    // Inquiries about the last record handled are answered by the record
    // layer; everything else from the table and the root section.
    if (!krd_record_inquiry(IFLTAB, keyword, text, number)) {
        Answer a;
        answer(IFLTAB, keyword, key.view(), text, number, a);
        if (a.number) number = *a.number;
        if (a.has_text) {
            const std::size_t n = std::min(text.size(), a.text.view().size());
            std::copy_n(a.text.view().begin(), n, text.begin());
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
        }
    }

    if (KRDSET.MLEVEL >= kLvSettingsTrace) {
        const std::string_view shown(text.data(), text.size());
        // A blank text still shows one character, and the later min keeps an empty span within
        // bounds.
        const auto last = static_cast<std::size_t>(std::max(1, NBLAST(shown)));
        krd_msg("(9X,A)", "-----KRD---Debug:  Exit ZINQIR");
        krd_msg("(9X,A,I8,A,A)", "Number:", number, ",  Character: ", shown.substr(0, std::min(last, shown.size())));
    }
}
