#include "krd/store/ckpdd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/physio.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "support/fixtext.h"
#include "support/packed.h"

namespace {

constexpr int32_t kTypePairedDoubles = 205;
constexpr int32_t kMaxWords = 100000;          // words of a record examined
constexpr int32_t kLowestDataAddress = 100;
constexpr int32_t kSuspectCount = 10000;       // a larger count equal to the address is not a count
constexpr float kWrongMagnitude = 20.0f;       // mean |log10| above this: words in the wrong order

// Work area of the values of the record being examined (refilled for each
// record; nothing in it outlives the examination).
std::array<int32_t, kMaxWords> work_area;

void out_of_range(std::string_view what, int32_t info_address, int32_t value, std::string_view path) {
    krd_blank();
    krd_msg("(A,A,A)", " -----KRD*** ZCKPDD;  Error: ", what, " out of Range");
    krd_msg("(A)", " Unable to Copy Record;");
    krd_msg("(A,I12,A,I12)", " Info Block Address:", info_address, ",   Value:", value);
    krd_msg("(A,A)", " Pathname: ", path);
}

// True when the doubles of the words are in the wrong order: the mean of
// |log10 |v|| over the values that are not 0 exceeds 20.
bool judged_wrong(std::span<const int32_t> words) {
    double sum = 0.0;
    int64_t counted = 0;
    for (std::size_t k = 0; k + 1 < words.size(); k += 2) {
        double v = 0.0;
        std::memcpy(&v, &words[k], sizeof v);
        if (v == 0.0) continue;
        sum += std::fabs(std::log10(std::fabs(v)));
        ++counted;
    }
    return counted > 0 && static_cast<float>(sum / static_cast<double>(counted)) > kWrongMagnitude;
}

enum class Step { Next, Stop, Abandon };

// Examines the INFO flag at the address: judges the record when it is an
// in-use paired-data record of doubles, and repairs it when asked.
Step examine(std::span<int32_t> IFLTAB, int32_t address, bool repair, int32_t& count, int32_t& ISTAT) {
    const int32_t fsize = root(IFLTAB, ROOT_FSIZE);
    ZGTREC(IFLTAB, KRDWRK.info, 3, address, false);
    const int32_t status = krd_info_word(INF_STATUS);
    const int32_t npath = krd_info_word(INF_NPATH);
    if (KRDSET.MLEVEL >= kLvOpenTrace) {
        krd_msg("(4X,A,I13)", "Found a INFO Flag at address", address);
        krd_msg("(4X,A,I5,A,I5)", "Status:", status, ";  Pathname Length:", npath);
    }
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        krd_blank();
        krd_msg("(A)", " *****KRD*** ZCKPDD:  ERROR IN ACCESSING FILE ");
        krd_msg("(A,I8)", " Status: ", ifl(IFLTAB, IFL_STATUS));
        ISTAT = ifl(IFLTAB, IFL_STATUS);
        return Step::Abandon;
    }
    if ((status != kStatInUse && status != kStatInUse + kStatLong) || npath < 1 || npath > KMXPTH) return Step::Next;
    const int32_t npw = krd_words(npath);
    // A block that would reach past the file is a data word, not an INFO block.
    if (int64_t{address} + npw + KINFFX > fsize) return Step::Next;
    ZGTREC(IFLTAB, KRDWRK.info, npw + KINFFX, address, false);
    const auto word = [npw](int k) { return krd_info_word(npw + k); };

    if (ifl(IFLTAB, IFL_STATUS) == 0 && word(INF_DTYPE) == kTypePairedDoubles) {
        FixedText<400> path;
        WRDTXT(std::span<const int32_t>(KRDWRK.info).subspan(INF_PATH - 1), path.span(), npw);
        const std::string_view shown = krd_head(path.view(), npath);
        // The record's settings, as a write of it would take them; reset below
        // so that the next record write does not inherit them.
        KRDSET.data_type = word(INF_DTYPE);
        KRDWSET.logical_ndata = word(INF_NLDATA);

        const int32_t A = word(INF_DATADR);
        const int32_t N = word(INF_NDATA);
        const int32_t n = std::min(N, kMaxWords);
        if (A < kLowestDataAddress || A >= fsize) {
            out_of_range("Data address", address, A, shown);
        } else if ((N > kSuspectCount && N == A) || (N > 0 && int64_t{A} + N > fsize)) {
            out_of_range("Number of data values", address, N, shown);
        } else if (N > 0 && ZGTREC(IFLTAB, work_area, n, A, false) == 0) {
            const std::span<int32_t> values(work_area.data(), static_cast<std::size_t>(n));
            const bool file_exchanged = ifl(IFLTAB, IFL_DPSWAP) == 1;
            if (file_exchanged) ZDPXCH(values, n);
            if (judged_wrong(values)) {
                ++count;
                if (repair) {
                    // The words in the file are exchanged; with a file whose
                    // doubles are stored exchanged, the buffer already holds
                    // the file's words exchanged.
                    if (!file_exchanged) ZDPXCH(values, n);
                    ZPTREC(IFLTAB, values, n, A, false);
                    if (KRDSET.MLEVEL >= kLvWriteLog) krd_msg("(A,A)", " -----KRD--- ZCKPDD;  Updated Endian for Record: ", shown);
                }
            }
        }
        KRDSET.data_type = 0;
        KRDWSET.logical_ndata = -1;

        if (ifl(IFLTAB, IFL_STATUS) != 0) {
            ISTAT = ifl(IFLTAB, IFL_STATUS);
            if (KRDSET.MLEVEL >= kLvError) {
                krd_msg("(A,A,I5)", " -----KRD---ZWRITE:  ERROR;  Unable to store data,", "  status:", ISTAT);
                krd_msg("(A,A)", " Pathname: ", shown);
            }
            return Step::Stop;
        }
    }
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        ISTAT = ifl(IFLTAB, IFL_STATUS);
        return Step::Stop;
    }
    return Step::Next;
}

// Walks every record in use for INFO flags.
Step scan(std::span<int32_t> IFLTAB, bool repair, int32_t& count, int32_t& ISTAT) {
    const int32_t last = krd_record_of(std::max(root(IFLTAB, ROOT_FSIZE) - 1, 1));
    std::array<int32_t, KRECL> record{};
    for (int32_t r = 1; r <= last; ++r) {
        const int32_t start = krd_record_start(r);
        if (ZGTREC(IFLTAB, record, KRECL, start, false) != 0) {
            ISTAT = ifl(IFLTAB, IFL_STATUS);
            return Step::Stop;
        }
        for (int32_t w = 1; w <= KRECL; ++w) {
            if (record[static_cast<std::size_t>(w - 1)] != KINFLG) continue;
            const Step step = examine(IFLTAB, start + w - 1, repair, count, ISTAT);
            if (step != Step::Next) return step;
        }
    }
    return Step::Next;
}

// Marks an old file as converted: characters 3-4 of its version text become
// "OA". False when the root section could not be written.
bool mark_converted(std::span<int32_t> IFLTAB) {
    krd_set_swap(IFLTAB);
    const std::span<int32_t> version = ifl_words(IFLTAB, ifl_root_word(ROOT_VERS), 1);
    const int32_t before = version[0];
    FixedText<4> text;
    PCKTXT(version, 1, 4, text.span(), 1);
    text.at(3) = 'O';
    text.at(4) = 'A';
    TXTPCK(text.view(), 1, 4, version, 1);
    if (KRDSET.MLEVEL >= kLvBufferTrace) krd_msg("(A)", " -ZNWRIT:  Update root");
    if (krd_write_root(IFLTAB, true) == 0) return true;
    version[0] = before;
    return false;
}

}  // namespace

void ZCKPDD(std::span<int32_t> IFLTAB, int32_t instruction, int32_t& count, int32_t& ISTAT) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(5X,A,I5,A,I5)", "-----KRD---Debug:  Enter ZCKPDD;  Unit:", ifl(IFLTAB, IFL_UNIT), "  Instruction:",
                instruction);
    ISTAT = kPddNothing;
    count = 0;
    const bool repair = instruction >= kPddRepairOld || instruction < kPddAsk;
    if (ifl(IFLTAB, IFL_RDONLY) == 1 && repair) {
        krd_blank();
        krd_msg("(A)", " -----KRD---ZCKPDD:  ERROR;  File has Read Access Only");
        return;
    }

    const bool old = ifl(IFLTAB, IFL_VERSION) < kPddCurrentVersion;
    KrdUpdate update(IFLTAB);
    const bool old_only = instruction == kPddCountOld || instruction == kPddRepairOld;
    if (instruction != kPddAsk && (old || !old_only)) {
        const Step step = scan(IFLTAB, repair, count, ISTAT);
        if (step == Step::Abandon) return;
        if (step == Step::Next) {
            if (old && mark_converted(IFLTAB)) ISTAT = kPddMarked;
            if (count > 0) ISTAT = kPddWrongFound;
        }
    }
    if (instruction == kPddAsk) ISTAT = old ? kPddOldFile : kPddNothing;
    update.end();
    // Writing the buffers out at the end of the update can still fail.
    if (ifl(IFLTAB, IFL_STATUS) != 0 && ISTAT >= kPddNothing && ISTAT <= kPddWrongFound) ISTAT = ifl(IFLTAB, IFL_STATUS);
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_msg("(5X,A,I3,A,I6)", "-----KRD---Debug:  Exit ZCKPDD, Status:", ISTAT, "  Number repaired:", count);
}
