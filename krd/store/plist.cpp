/*
 * Lists the pathnames of an open file one call at a time, scanning the entries of one bin after
 * another until one passes the filter. ZPLIST turns the instruction into a mode through start_mode
 * on the first call, and selected() applies that mode to each candidate entry. Between calls the
 * bin address rests with the caller, while the next position, the bins left in the block and the
 * mode rest in IFLTAB. The search text stays in KRDLST and the criteria with the selection parser,
 * so both must stay unchanged until the walk ends.
 */
#include "krd/store/plist.h"

#include <algorithm>
#include <array>

#include "krd/store/buffers.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/readversion.h"
#include "krd/store/select.h"
#include "support/fixtext.h"
#include "support/packed.h"

namespace {

enum ListMode : int32_t {
    kModeAll = 0,
    kModeSearch = 1,
    kModeSelect = 2,
    kModeProgram = 3,
    kModeDeleted = 10,
    kModeRenamed = 11,
};

constexpr int32_t kStatusLimit = 1000;  // larger status words are damage
constexpr int kLastStart = KBINSZ - 2;  // last word where an entry may begin

// The instruction of the walk in progress (the search text of "S=").
struct ListWork {
    FixedText<100> text;
};
ListWork KRDLST;

// Tests run in order and the first match wins; text that matches no prefix reaches ZSETCA. A blank
// instruction returns before KRDLST is touched.
int32_t start_mode(std::string_view instruction) {
    if (NBLAST(instruction) == 0) return kModeAll;
    KRDLST.text = instruction;
    TOUPPR(KRDLST.text.span());
    const std::string_view text = KRDLST.text.view();
    if (text.starts_with("DEL")) return kModeDeleted;
    if (text.starts_with("REN")) return kModeRenamed;
    if (text.starts_with("PR=")) {
        // Cut from the caller's instruction rather than the upper-cased copy, so this text keeps
        // its case.
        KRDLST.text = instruction.substr(std::min<std::size_t>(3, instruction.size()));
        return kModeProgram;
    }
    if (text.starts_with("LW")) return kModeAll;
    if (text.starts_with("S=")) {
        // `text` is a view into KRDLST.text itself, so the remainder goes through a temporary
        // before it overwrites its own source. "s=flow" ends up as "FLOW".
        KRDLST.text = FixedText<100>(text.substr(2)).view();
        return kModeSearch;
    }
    bool criteria = false;
    ZSETCA(text, criteria);
    return criteria && CATSEL.lw_mode != kLwError ? kModeSelect : kModeAll;
}

// Tells whether an entry belongs in the listing. ZPLIST has already dropped entries not in use for
// modes below kModeDeleted, so the default case can accept everything. The search compares the
// path as it stands with upper-cased text, and an empty search text matches every path.
bool selected(int32_t mode, int32_t status, std::string_view path) {
    switch (mode) {
    case kModeSearch:
        return path.find(KRDLST.text.trimmed()) != std::string_view::npos;
    case kModeSelect: {
        std::array<int32_t, 6> first{}, last{}, length{};
        int located = 0;
        ZPPOSN(path, first, last, length, located);
        bool match = false;
        ZMATCA(path, first, last, length, " ", " ", match);
        return match;
    }
    case kModeDeleted:
        return status == kStatDeleted || status == kStatDeleted + kStatLong;
    case kModeRenamed:
        return status == kStatRenamed || status == kStatRenamed + kStatLong;
    default:
        return true;
    }
}

void exit_trace() {
    if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A)", "-----KRD---Debug:  Exit  ZCKPAT");
}

// Reports the bad value if the message level allows it and hands the status back for the caller to
// return. It touches neither the address nor the walk words.
int32_t list_error(int32_t status, int32_t value) {
    if (KRDSET.MLEVEL >= kLvError) {
        krd_msg("(A)", " -----KRD---Error:  File error detected in ZPLIST");
        if (status == kListBadEntry) krd_msg("(A,I10)", " ZPLIST Error: Pathname status out of range:", value);
        else krd_msg("(A,I10)", " ZPLIST Error: File address out of range:", value);
    }
    exit_trace();
    return status;
}

// An entry's length word that does not fit its bin.
int32_t length_error(int32_t value) {
    if (KRDSET.MLEVEL >= kLvError) {
        krd_msg("(A)", " -----KRD---Error:  File error detected in ZPLIST");
        krd_msg("(A,I10)", " ZPLIST Error: Pathname length out of range:", value);
    }
    exit_trace();
    return kListBadEntry;
}

}  // namespace

void ZPLIST(std::span<int32_t> IFLTAB, std::string_view instruction, int32_t& address, std::span<char> path,
            int32_t& NPATH, int32_t& status) {
    if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A,I5)", "-----KRD---Debug:  Enter ZPLIST;  Unit:", ifl(IFLTAB, IFL_UNIT));
    // Setting the address to the file size makes a repeated call stop at the size check below and
    // report the end again, instead of starting a new walk.
    const auto end_of_walk = [&]() {
        address = root(IFLTAB, ROOT_FSIZE);
        std::fill(path.begin(), path.end(), ' ');
        NPATH = 0;
        for (int w = IFL_LIST; w < IFL_LIST + IFL_LIST_W; ++w) ifl(IFLTAB, w) = 0;
        status = kListEnd;
        exit_trace();
    };
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZPLIST", " ", 0, " ", 0);
        std::fill(path.begin(), path.end(), ' ');
        NPATH = 0;
        status = kListEnd;
        return;
    }
    krd_set_swap(IFLTAB);
    if (address >= root(IFLTAB, ROOT_FSIZE)) {
        end_of_walk();
        return;
    }

    int32_t bin_address = address;
    int32_t position = 1;
    int32_t left = 0;
    int32_t mode = kModeAll;
    // Any address of 0 or less starts a walk; with a positive one the instruction is ignored and
    // the saved mode applies.
    if (bin_address <= 0) {
        // A walk starts on the file as other processes left it; an update
        // left unfinished that its journal cannot complete refuses it.
        krd_see_other_updates(IFLTAB);
        if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) {
            status = kListRefused;
            exit_trace();
            return;
        }
        mode = start_mode(instruction);
        ZRDPRM(IFLTAB, false);
        // The blocks of bins are walked with the file's own sizes.
        if (const int fault = krd_root_sizes_fault(IFLTAB); fault != 0) {
            status = list_error(kListBadEntry, root(IFLTAB, fault));
            return;
        }
        bin_address = root(IFLTAB, ROOT_BIN1);
        // The first block of a directly addressed file holds one bin per hash code.
        left = root(IFLTAB, root(IFLTAB, ROOT_KTABLE) == KTABLE_STABLE ? ROOT_MAXHASH : ROOT_BINBLK);
    } else {
        // Positions count from 1, so a cleared word (0) is raised to 1 to keep the index into the
        // bin valid.
        position = std::max(ifl(IFLTAB, IFL_LIST), 1);
        left = ifl(IFLTAB, IFL_LIST + 1);
        mode = ifl(IFLTAB, IFL_LIST + 2);
    }

    std::array<int32_t, KBINSZ> bin{};
    const auto word = [&bin](int w) { return bin[static_cast<std::size_t>(w - 1)]; };
    FixedText<400>& work = KRDSET.last_path;
    for (;;) {
        if (bin_address <= 0) {
            status = list_error(kListAddressLow, bin_address);
            return;
        }
        // The sum is taken in 64 bits so that a damaged address cannot overflow. The root copy may
        // be older than the file, so it is read again before the address counts as an error.
        if (int64_t{bin_address} + KBINSZ > root(IFLTAB, ROOT_FSIZE)) {
            ZRDPRM(IFLTAB, false);
            if (int64_t{bin_address} + KBINSZ > root(IFLTAB, ROOT_FSIZE)) {
                status = list_error(kListAddressHigh, bin_address);
                return;
            }
        }
        if (ZGTREC(IFLTAB, bin, KBINSZ, bin_address, false) != 0) {
            status = list_error(kListAddressHigh, bin_address);
            return;
        }

        // A status word of 0 or less ends the entries of this bin.
        while (position <= kLastStart && word(position) > 0) {
            const int32_t entry_status = word(position);
            if (entry_status > kStatusLimit) {
                status = list_error(kListBadEntry, entry_status);
                return;
            }
            const int32_t n = word(position + BIN_NPATH);
            // The length must be checked before it is used: it sets how many words are unpacked
            // and where the next entry is looked for.
            if (!krd_entry_fits(position, n)) {
                status = length_error(n);
                return;
            }
            const int32_t npw = krd_words(n);
            // A status may carry kStatLong on top of its kind; taking it off lets both forms of an
            // in-use entry pass one test. The deleted and renamed modes let every entry through
            // here and leave the choice to selected().
            const int32_t kind = entry_status >= kStatLong ? entry_status - kStatLong : entry_status;
            if (kind == kStatInUse || mode >= kModeDeleted) {
                // A separate copy, because krd_show_pseudo may change the length shown, while the
                // step to the next entry must use the stored length n.
                int32_t npath = n;
                work = "";
                WRDTXT(std::span<const int32_t>(bin).subspan(static_cast<std::size_t>(position + 1)), work.span(), npw);
                krd_show_pseudo(work.span(), npath, word(position + npw + BIN_PSEUDO));
                if (selected(mode, entry_status, krd_head(work.view(), npath))) {
                    std::fill(path.begin(), path.end(), ' ');
                    std::copy_n(work.view().begin(), std::min<std::size_t>(static_cast<std::size_t>(npath), path.size()),
                                path.begin());
                    // The full length, even when the caller's path was too short and the copy was
                    // cut.
                    NPATH = npath;
                    status = kListEntry;
                    address = bin_address;
                    // The saved position is already past the returned entry, while the address
                    // stays on this bin. The next call reads the bin again and continues there,
                    // moving on if nothing follows.
                    ifl(IFLTAB, IFL_LIST) = position + KBINFX + npw;
                    ifl(IFLTAB, IFL_LIST + 1) = left;
                    ifl(IFLTAB, IFL_LIST + 2) = mode;
                    exit_trace();
                    return;
                }
            }
            position += KBINFX + npw;
        }

        // The next bin: within the block, else the block that the last bin names.
        --left;
        // `left` counts the current bin too. With 3 at the start of a block, the walk steps KBINSZ
        // twice, then the count reaches 0 and the third bin's link is followed.
        if (left >= 1) {
            bin_address += KBINSZ;
        } else {
            const int32_t next = word(BIN_NEXTBLK);
            if (next == 0) {
                end_of_walk();
                return;
            }
            // Links must lead forward, so a damaged chain cannot send the walk round in circles. A
            // negative link passes this test and is caught at the top of the loop as
            // kListAddressLow.
            if (next > 0 && next <= bin_address) {
                status = list_error(kListAddressHigh, next);
                return;
            }
            bin_address = next;
            left = root(IFLTAB, ROOT_BINBLK);
        }
        // A saved position holds only for the bin it was saved in; each later bin is read from its
        // first word.
        position = 1;
    }
}
