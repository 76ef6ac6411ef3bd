/*
 * Finds the data type of a record, first from the file and, failing that, from the wording of its
 * pathname. The lookup leaves its result in the file table, and the type is taken from there
 * straight afterwards; the information block is read only when that type is 0. Whichever way the
 * number was reached, one place at the end turns it into the code.
 */
#include "krd/store/dtype.h"

#include <algorithm>
#include <array>

#include "krd/store/datatypes.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/recio.h"
#include "support/fixtext.h"

namespace {

constexpr int32_t kTypeRegular = 100;
constexpr int32_t kTypeIrregular = 110;
constexpr int32_t kPatternOffset = 1;  // a "TS-" D part names a pattern

// The type a pathname's parts suggest for a record not in the file.
int32_t guess_type(std::string_view path) {
    std::array<int32_t, 6> first{}, last{}, length{};
    int status = 0;
    // Positions are counted from 1, hence the "- 1" in the substr calls below.
    ZPPOSN(path, first, last, length, status);
    constexpr std::size_t D = 3, E = 4;
    if (status != 0 || length[E] <= 3) return 0;

    int32_t type = 0;
    FixedText<64> e(path.substr(static_cast<std::size_t>(first[E] - 1), static_cast<std::size_t>(length[E])));
    int32_t minutes = 0;
    int32_t per_block = 0;
    // Goes in as the kind of conversion wanted and comes back as the result, so it must be set
    // before the call.
    int mode_status = kIntNameToMinutes;
    ZINTAB(minutes, e.span(), per_block, mode_status);
    if (mode_status == 0) type = kTypeRegular;
    else if (mode_status == 1) type = kTypeIrregular;
    if (length[D] >= 3 && path.substr(static_cast<std::size_t>(first[D] - 1), 3) == "TS-") type += kPatternOffset;
    return type;
}

}  // namespace

void ZDTYPE(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NDATA, bool& found, std::span<char> code,
            int32_t& type) {
    const std::string_view given = path.substr(0, static_cast<std::size_t>(NBLAST(path)));
    if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_msg("(5X,A)", "-----KRD---Debug: Enter ZDTYPE");
        krd_msg("(9X,A,I5,A,A)", "UNIT =", ifl(IFLTAB, IFL_UNIT), "  PATH: ", given);
    }
    // Set before anything can fail, so that a table not open gives no data, not found and type 0.
    NDATA = 0;
    found = false;
    type = 0;
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZDTYPE", " ", 0, " ", 0);
    } else {
        FixedText<400> work(given);
        int32_t npath = static_cast<int32_t>(given.size());
        int32_t nuhead = 0;
        ZCHECK(IFLTAB, work.span(), npath, nuhead, NDATA, found);
        if (found) {
            type = ifl(IFLTAB, IFL_DTYPE);
            if (type == 0) {
                int32_t status = 0;
                int32_t ndata = 0;
                ZRDINF(IFLTAB, work.view(), nuhead, ndata, status);
                // The type word lies after the pathname: 10 characters take 3 words, so it is word
                // 3 + 18 = 21. Status -1 leaves the type 0.
                if (status != -1) type = krd_info_word(krd_words(npath) + INF_DTYPE);
            }
        } else {
            NDATA = 0;
            // The lookup upper-cased the work text as it would be stored.
            type = guess_type(krd_head(work.view(), static_cast<int32_t>(given.size())));
        }
    }

    const std::string_view name = krd_type_code(type);
    // Blanks go in first; a span shorter than the code gets only its leading characters.
    std::fill(code.begin(), code.end(), ' ');
    std::copy_n(name.begin(), std::min(name.size(), code.size()), code.begin());
    if (KRDSET.MLEVEL >= kLvRecordTrace)
        krd_msg("(5X,A,A,A,I4,2X,A)", "-----KRD--Debug: EXIT ZDTYPE;  Found: ", krd_tf(found), ";  Type:", type, name);
}
