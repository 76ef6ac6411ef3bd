/*
 * Keeps the named slots of VARLST consistent and converts between calendar times and the store's
 * time axis. Names are resolved in LOCVAR: find_variable and lookup_variable wrap its look-up
 * mode, and CPYVAR uses its define mode to get a slot before copying a frame into it. A variable's
 * kind decides which slot range it may occupy, and a blank name alone marks a slot as free, so
 * CLRVAR releases a slot by blanking its name. TMDAYS and DAYSTM work in whole minutes from the
 * same base day, so a caller must give both the same base.
 */
#include "state/varlst.h"

#include <algorithm>
#include <cmath>

#include "state/twindo.h"
#include "support/dates.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/timewin.h"

VariableStore VARLST;

namespace {

// Both ends are included and count from 1, like the slot numbers.
struct SlotRange {
    int32_t first;
    int32_t last;
};

// The slots in which a variable of the kind lives.
SlotRange kind_range(int32_t kind) {
    if (kind == kKindRegular || kind == kKindIrregular) return {1, NTS};
    if (kind == kKindPaired) return {kFirstPairedSlot, NPSLOT};
    // Any code other than 1, 2 or 3 lands here, so an unknown kind is treated as a scalar.
    return {kFirstScalarSlot, NSLOT};
}

bool is_series_slot(int32_t slot) { return slot >= 1 && slot <= NTS; }
bool is_paired_slot(int32_t slot) { return slot >= kFirstPairedSlot && slot <= NPSLOT; }

void report_full_range(int32_t kind, SlotRange range) {
    if (kind == kKindRegular || kind == kKindIrregular) {
        write_free(LUOUT, "NO ROOM LEFT IN VARIABLE LIST TO STORE TIME SERIES DATA");
        write_free(LUOUT, "PLEASE CLEAR A TIME SERIES VARIABLE");
    } else if (kind == kKindPaired) {
        write_free(LUOUT, "NO ROOM LEFT IN VARIABLE LIST TO STORE PAIRED FUNCTION DATA");
        write_free(LUOUT, "PLEASE CLEAR A PAIRED FUNCTION VARIABLE");
    } else {
        write_free(LUOUT, "NO ROOM LEFT IN VARIABLE LIST FOR SCALARS");
        write_free(LUOUT, "PLEASE CLEAR A SCALAR VARIABLE");
    }
    // Slot numbers count from 1 and the span from 0: the paired range 21 .. 25 becomes offset 20,
    // count 5.
    std::span<const VarName> names =
        std::span<const VarName>(VARLST.VNAME.all())
            .subspan(static_cast<std::size_t>(range.first - 1),
                     static_cast<std::size_t>(range.last - range.first + 1));
    write_fmt(LUOUT, "(8(1X,A8))", names);
}

// The kind of a slot's variable: VKIND for series slots, else by the range.
int32_t slot_kind(int32_t slot) {
    if (is_series_slot(slot)) return VARLST.VKIND(slot);
    if (is_paired_slot(slot)) return kKindPaired;
    return kKindScalar;
}

}  // namespace

bool fits_variable_name(std::string_view name) {
    return static_cast<std::size_t>(NBLAST(name)) <= VarName::size();
}

void LOCVAR(std::string_view name, int32_t& kind, int32_t& slot, bool define, int& status) {
    // A longer name is refused, never cut: its first 8 characters may name
    // another variable.
    if (!fits_variable_name(name)) {
        write_free(LUOUT, " ERROR - VARIABLE NAME ", name.substr(0, static_cast<std::size_t>(NBLAST(name))),
                   " HAS MORE THAN 8 CHARACTERS");
        status = kNameTooLong;
        return;
    }
    const VarName wanted(name);
    // A blank name is no variable: it would otherwise match the first free slot.
    if (wanted.trimmed().empty()) {
        status = -1;
        return;
    }
    int32_t found = 0;
    // The search covers the slots of every kind, not just the wanted range, so one name cannot
    // stand for both a series and a scalar.
    for (int32_t s = 1; s <= NSLOT && found == 0; ++s) {
        if (VARLST.VNAME(s) == wanted) found = s;
    }

    if (found != 0) {
        if (!define) {
            slot = found;
            kind = slot_kind(found);
            status = 0;
        } else if (slot_kind(found) == kind) {
            write_free(LUOUT, "WARNING -- EXISTING VARIABLE RE-DEFINED");
            slot = found;
            status = 0;
        } else {
            write_free(LUOUT, "ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW VARIABLE");
            status = -1;
        }
        return;
    }
    if (!define) {
        status = -1;
        return;
    }

    const SlotRange range = kind_range(kind);
    for (int32_t s = range.first; s <= range.last; ++s) {
        if (VARLST.VNAME(s).trimmed().empty()) {
            // VKIND is not set here; until the caller sets it, a series slot still reports the
            // kind it had before.
            VARLST.VNAME(s) = wanted;
            if (is_series_slot(s)) VARLST.VALUE.clear_column(s, RMISS);
            slot = s;
            status = 0;
            return;
        }
    }
    report_full_range(kind, range);
    status = -1;
}

void find_variable(int32_t unit, std::string_view name, int32_t& kind, int32_t& slot, int& status) {
    LOCVAR(name, kind, slot, false, status);
    // Only -1 is reported, because LOCVAR has already written its own message for kNameTooLong.
    if (status == -1) write_free(unit, " ERROR - VARIABLE ", VarName(name), " DOES NOT EXIST");
}

bool lookup_variable(std::string_view name, int32_t& slot, int32_t& kind) {
    const std::string_view t = stripped(name);
    // Testing the length before the call keeps this look-up silent, since LOCVAR would print an
    // error for a long name.
    if (t.empty() || !fits_variable_name(t)) return false;
    int status = 0;
    LOCVAR(t, kind, slot, false, status);
    return status == 0;
}

void CLRVAR(int32_t slot) {
    if (slot < 1 || slot > NSLOT) return;
    VARLST.VNAME(slot) = "";
    if (slot <= NPSLOT) {
        std::ranges::fill(VARLST.VHEAD.column(slot), 0);
        VARLST.NVHEAD(slot) = 0;
        std::ranges::fill(VARLST.LENPRT.column(slot), 0);
        std::ranges::fill(VARLST.VPART.column(slot), FixedText<64>());
        VARLST.VPATH(slot) = "";
        VARLST.LENPTH(slot) = 0;
        VARLST.NDATA(slot) = 0;
        VARLST.UNITS(slot) = "";
        VARLST.TYPES(slot) = "";
    }
    if (is_series_slot(slot)) {
        VARLST.QPRES(slot) = 0;
        // These clears only mark the columns; the 36000 elements are filled when the column is
        // next used.
        VARLST.VALUE.clear_column(slot, RMISS);
        VARLST.VFLAG.clear_column(slot, kFlagMissing);
        VARLST.VQUAL.clear_column(slot, 0);
    } else if (is_paired_slot(slot)) {
        // The paired arrays have their own numbering: slot 21 is column 1 and slot 25 is column 5.
        const int32_t k = slot - NTS;
        VARLST.PDX.clear_column(k, RMISS);
        VARLST.PDY.clear_column(k, RMISS);
        VARLST.NCURVE(k) = 0;
    } else {
        // SVAL is indexed from 26, so the slot number is used without an offset.
        VARLST.SVAL(slot) = 0.0F;
    }
}

void CLRALL() {
    for (int32_t s = 1; s <= NSLOT; ++s) CLRVAR(s);
}

void CPYVAR(int32_t kind, int32_t source, std::string_view outname, int32_t& iout,
            int32_t& ioutk, int& status) {
    // LOCVAR takes the kind by reference, so it gets ioutk; define mode only reads it, and ioutk
    // equals kind even when the definition fails.
    ioutk = kind;
    LOCVAR(outname, ioutk, iout, true, status);
    if (status != 0) return;
    // Only slots with a frame (series and paired data) have one to copy.
    if (source < 1 || source > NPSLOT || iout > NPSLOT) return;

    VARLST.NDATA(iout) = VARLST.NDATA(source);
    VARLST.NVHEAD(iout) = VARLST.NVHEAD(source);
    VARLST.VKIND(iout) = VARLST.VKIND(source);
    if (kind == kKindRegular || kind == kKindIrregular) {
        // The fields hold 16 characters; a series uses the first 8, and the rest of the result's
        // field is left as it was.
        std::copy_n(VARLST.UNITS(source).data(), 8, VARLST.UNITS(iout).data());
        std::copy_n(VARLST.TYPES(source).data(), 8, VARLST.TYPES(iout).data());
    }
    std::ranges::copy(VARLST.VHEAD.column(source), VARLST.VHEAD.column(iout).begin());
    // The arithmetic writes no quality words: a re-defined result must not
    // keep those of the variable it replaces, or PUT would store them.
    if (is_series_slot(iout) && iout != source) {
        std::ranges::fill(VARLST.VQUAL.column(iout), 0);
        VARLST.QPRES(iout) = 0;
    }
    if (is_series_slot(source) && is_series_slot(iout)) {
        // The clamp keeps the copy inside the column whatever count the source holds.
        const int32_t n = std::clamp(VARLST.NDATA(source), 0, NTSV);
        std::ranges::copy_n(VARLST.VTIME.column(source).begin(), n,
                            VARLST.VTIME.column(iout).begin());
    }
}

bool ISMISS(float value) {
    // The limit keeps an NMISS above the table's 10 entries from running into the index check,
    // which would stop the program.
    const int32_t n = std::min(MISSLS.NMISS, static_cast<int32_t>(MISSLS.XMISS.a.size()));
    for (int32_t i = 1; i <= n; ++i) {
        if (value == MISSLS.XMISS(i)) return true;
    }
    return false;
}

StoreTime TMDAYS(int32_t day, int32_t minutes, double base) {
    const int64_t whole_base = static_cast<int64_t>(std::trunc(base));
    // Widening the day to 64 bits first keeps the product from overflowing. With base 90, day 100
    // minute 1440 and day 101 minute 0 both give 15840 minutes, hence the same store time.
    return minutes_store_time((int64_t{day} - whole_base) * kMinutesPerDay + minutes);
}

StoreTime minutes_store_time(int64_t minutes) { return minutes_days(minutes); }

void DAYSTM(double base, StoreTime time, int32_t& day, int32_t& minutes) {
    // This test must precede the casts below: converting a non-finite or huge double to an integer
    // is undefined. Under the limit, the day sum also fits in 32 bits.
    if (!std::isfinite(time) || std::fabs(time) >= 1.0e8 || !std::isfinite(base) || std::fabs(base) >= 1.0e8) {
        day = NODATE;
        minutes = -1;
        return;
    }
    // The nearest whole minute after the base day's midnight; minute 0 of a
    // day is minute 1440 of the day before.
    const auto total = static_cast<int64_t>(std::floor(time * kMinutesPerDay + 0.5));
    // Integer division truncates toward zero, so totals below 1 need their own branch to round
    // down. Total 1440 gives days 0, minute 1440; 1441 gives days 1, minute 1; 0 gives days -1,
    // minute 1440; -1439 gives days -1, minute 1.
    const int64_t days = (total - 1 >= 0) ? (total - 1) / kMinutesPerDay : -((kMinutesPerDay - total) / kMinutesPerDay);
    day = static_cast<int32_t>(days + static_cast<int64_t>(std::trunc(base)));
    minutes = static_cast<int32_t>(total - days * kMinutesPerDay);
}
