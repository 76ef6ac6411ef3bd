#include "krd/store/recinq.h"

#include <algorithm>

#include "krd/store/ckpdd.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/plist.h"
#include "support/fixtext.h"
#include "support/packed.h"

namespace {

// The text answer, cut or blank-padded to the caller's text.
void give_text(std::string_view answer, std::span<char> text) {
    const std::size_t n = std::min(answer.size(), text.size());
    std::copy_n(answer.begin(), n, text.begin());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
}

// NPW of the INFO buffer's block, from its own NPATH word.
int32_t info_npw() { return krd_words(std::clamp(krd_info_word(INF_NPATH), 1, KMXPTH)); }

// nchars characters packed from INFO word NPW + k on.
void info_text(int k, int32_t nchars, std::span<char> text) {
    FixedText<KTIMEC> chars;
    const auto words = std::span<const int32_t>(KRDWRK.info).subspan(static_cast<std::size_t>(info_npw() + k - 1));
    PCKTXT(words, 1, nchars, chars.span(), 1);
    give_text(chars.view().substr(0, static_cast<std::size_t>(nchars)), text);
}

// The tag of the entry the last lookup left: the entry at the lookup's
// position in its bin when it holds the lookup's pathname; blanks otherwise.
void entry_tag(std::span<char> text) {
    FixedText<KTAGC> tag;
    const int32_t p = KRDWRK.position;
    const int32_t n = KRDWRK.npath;
    if (p >= 1 && krd_entry_fits(p, n) && krd_bin_word(p + BIN_NPATH) == n) {
        const auto entry = std::span<const int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(p - 1));
        if (krd_record_status(krd_bin_word(p)) &&
            krd_stored_path_equals(entry.subspan(BIN_PATH), krd_words(n), krd_lookup_path(), n))
            PCKTXT(entry.subspan(static_cast<std::size_t>(krd_words(n) + BIN_TAG)), 1, KTAGC, tag.span(), 1);
    }
    give_text(tag.view(), text);
}

// Runs a "DELETE" listing to its end; the number of pathnames it returned.
int32_t count_deleted(std::span<int32_t> IFLTAB) {
    int32_t address = 0;
    int32_t npath = 0;
    int32_t status = 0;
    int32_t count = 0;
    for (;;) {
        ZPLIST(IFLTAB, "DELETE", address, KRDSET.last_path.span(), npath, status);
        if (status != kListEntry) return count;
        ++count;
    }
}

}  // namespace

bool krd_record_inquiry(std::span<int32_t> IFLTAB, std::string_view keyword, std::span<char> text,
                        int32_t& number) {
    const FixedText<4> key(keyword.substr(0, std::min<std::size_t>(4, keyword.size())));
    const std::string_view k = key.view();
    krd_set_swap(IFLTAB);

    if (k == "PREC") {
        number = krd_info_word(INF_FLAG) == KINFLG ? krd_info_word(info_npw() + INF_PREC) : 0;
    } else if (k == "RDAT") {
        info_text(INF_DATE, KDATEC, text);
    } else if (k == "RTIM") {
        info_text(INF_TIME, KTIMEC, text);
    } else if (k == "PROG") {
        info_text(INF_PROG, KPROGC, text);
    } else if (k == "RVER") {
        number = krd_info_word(info_npw() + INF_VERSION);
    } else if (k == "QUAL" || k == "FLAG") {
        number = krd_info_word(info_npw() + INF_QUAL);
    } else if (k.substr(0, 3) == "TAG") {
        entry_tag(text);
    } else if (k == "DELE") {
        number = count_deleted(IFLTAB);
    } else if (k == "CPDD") {
        int32_t wrong = 0;
        int32_t status = 0;
        ZCKPDD(IFLTAB, kPddCount, wrong, status);
    } else {
        return false;
    }
    return true;
}
