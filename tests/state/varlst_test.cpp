/*
 * Checks the variable store, the list of missing values, and the conversion between store times
 * and a day with minutes. The store is one row of numbered slots in which series, paired data and
 * scalars have separate ranges: LOCVAR finds or defines a name, CLRVAR and CLRALL free slots, and
 * CPYVAR defines a result with the frame of another variable. These share the global VARLST, so
 * the fixture resets it before a test. Messages are captured, and reading them with output() also
 * empties the capture, which is why some tests call it just to drop earlier lines.
 */
#include "state/varlst.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "luout_capture.h"
#include "state/store_helpers.h"
#include "state/twindo.h"
#include "support/dates.h"

namespace {

class VarStoreTest : public LuoutCapture, protected StoreHelpers {
protected:
    void SetUp() override {
        LuoutCapture::SetUp();
        CLRALL();
        // Clearing a slot keeps its VKIND, so the kinds left by an earlier test are wiped by hand.
        for (int s = 1; s <= NTS; ++s) VARLST.VKIND(s) = 0;
        VARLST.IDEFV = 0;
        // MissingTestUsesTheCurrentList changes this global list; a fresh object brings back the
        // default codes.
        MISSLS = MissingValues{};
    }
};

TEST_F(VarStoreTest, DefineTakesFirstFreeSlotOfKindAndLookUpFindsIt) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t slot;
        int32_t found_kind;  // as a look-up reports it
    };
    // The order of the rows matters, since a definition takes the first free slot of its range.
    // Regular and irregular series share one range, so STAGE follows FLOW in slot 2, while paired
    // data start at 21 and scalars at 26.
    const Case cases[] = {
        {"FLOW", kKindRegular, 1, kKindRegular},
        {"STAGE", kKindIrregular, 2, kKindIrregular},
        {"RATING", kKindPaired, 21, kKindPaired},
        {"AREA", kKindScalar, 26, kKindScalar},
        {"K", 9, 27, kKindScalar},  // any other kind is a scalar
    };
    // A new series must not show a value left in its slot.
    VARLST.VALUE(5, 2) = 12.5F;
    for (const Case& c : cases) {
        EXPECT_EQ(define(c.name, c.kind), c.slot) << c.name;
        if (c.slot <= NTS) VARLST.VKIND(c.slot) = c.kind;  // as the filler does
    }
    // 12.5 was planted in slot 2 before STAGE took it, so defining a new name has cleared the
    // slot's values.
    EXPECT_EQ(VARLST.VALUE(5, 2), RMISS);
    for (const Case& c : cases) {
        int32_t kind = 0;
        int32_t slot = 0;
        int status = 99;
        LOCVAR(c.name, kind, slot, false, status);
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(slot, c.slot) << c.name;
        EXPECT_EQ(kind, c.found_kind) << c.name;
    }
    // Names compare blank-padded on their first 8 characters.
    int32_t kind = 0;
    int32_t slot = 0;
    int status = 99;
    LOCVAR("RATING  ", kind, slot, false, status);
    EXPECT_EQ(slot, 21);
    EXPECT_TRUE(output().empty());
}

TEST_F(VarStoreTest, LookUpOfUnknownOrBlankNameFailsSilently) {
    define("A", kKindScalar);
    for (const char* name : {"B", "", "        "}) {
        // 77 is a marker: a failed look-up leaves kind and slot as the caller had them, so the
        // status has to be tested before the slot is used.
        int32_t kind = 77;
        int32_t slot = 77;
        int status = 0;
        LOCVAR(name, kind, slot, false, status);
        EXPECT_EQ(status, -1) << '"' << name << '"';
        EXPECT_EQ(slot, 77);
        EXPECT_EQ(kind, 77);
    }
    // A blank name never takes a slot either.
    int32_t kind = kKindScalar;
    int32_t slot = 0;
    int status = 0;
    LOCVAR(" ", kind, slot, true, status);
    EXPECT_EQ(status, -1);
    // A holds slot 26, so 27 is where a scalar with a blank name would have landed.
    EXPECT_EQ(VARLST.VNAME(27), "");
    EXPECT_TRUE(output().empty());
}

// A name longer than 8 characters is never cut to a name of the store: it
// is refused with its message in either mode, and nothing changes. A word
// that may be a text (lookup_variable) names no variable, silently.
TEST_F(VarStoreTest, NameLongerThanEightCharactersIsRefused) {
    // These are exactly the first eight characters of the longer names below, so a name cut to fit
    // would wrongly match this variable.
    define("STATION1", kKindScalar);
    struct Case {
        const char* name;
        bool define;
        int32_t kind;
    };
    // Both modes are tried, and the last case shows that trailing blanks are dropped before the
    // name goes into the message.
    for (const Case& c : {Case{"STATION1A", false, 0}, Case{"STATION1A", true, kKindScalar},
                          Case{"STATION1B", true, kKindRegular}, Case{"STATION1A  ", false, 0}}) {
        int32_t kind = c.kind;
        int32_t slot = 77;
        int status = 0;
        LOCVAR(c.name, kind, slot, c.define, status);
        EXPECT_EQ(status, kNameTooLong) << c.name;
        EXPECT_EQ(slot, 77) << c.name;
        EXPECT_EQ(output(), std::vector<std::string>{std::string("  ERROR - VARIABLE NAME ") +
                                                     std::string(stripped(c.name)) + " HAS MORE THAN 8 CHARACTERS"})
            << c.name;
    }
    EXPECT_EQ(slot_of("STATION1"), 26);
    // Slot 1 is where the series STATION1B would have gone, and 27 where the scalar STATION1A
    // would have gone.
    EXPECT_EQ(VARLST.VNAME(1), "");
    EXPECT_EQ(VARLST.VNAME(27), "");
    // Eight characters, and trailing blanks after them, still name it.
    EXPECT_EQ(slot_of("STATION1  "), 26);
    int32_t slot = 0;
    int32_t kind = 0;
    // Unlike LOCVAR, this look-up writes no message for a long name, and it accepts a blank in
    // front of a valid one.
    EXPECT_FALSE(lookup_variable("STATION1A", slot, kind));
    EXPECT_TRUE(lookup_variable(" STATION1 ", slot, kind));
    EXPECT_TRUE(output().empty());
}

TEST_F(VarStoreTest, RedefineWithSameKindWarnsAndKeepsContents) {
    const int32_t s = define("A", kKindScalar);
    VARLST.SVAL(s) = 4.5F;
    const int32_t t = define("Q", kKindRegular);
    // The kind has to be in the slot before the second definition, which compares it with the kind
    // asked for.
    VARLST.VKIND(t) = kKindRegular;
    VARLST.NDATA(t) = 3;
    VARLST.VALUE(2, t) = 7.0F;
    output();

    // A definition of a known name returns the same slot and leaves its contents alone, whereas a
    // new name gets cleared arrays. A caller that wants an empty variable must therefore clear it
    // first.
    EXPECT_EQ(define("A", kKindScalar), s);
    EXPECT_EQ(define("Q", kKindRegular), t);
    EXPECT_EQ(VARLST.SVAL(s), 4.5F);
    EXPECT_EQ(VARLST.NDATA(t), 3);
    EXPECT_EQ(VARLST.VALUE(2, t), 7.0F);
    EXPECT_EQ(output(), (std::vector<std::string>{" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                                  " WARNING -- EXISTING VARIABLE RE-DEFINED"}));
}

TEST_F(VarStoreTest, RedefineWithOtherKindIsTypeConflict) {
    define("A", kKindScalar);
    const int32_t r = define("R", kKindRegular);
    VARLST.VKIND(r) = kKindRegular;
    define("P", kKindPaired);
    output();

    struct Case {
        const char* name;
        int32_t kind;
    };
    // The pairs cross from one range to another, except R as irregular: that stays within the
    // series range and still conflicts, because the stored kind differs.
    for (const Case& c : {Case{"A", kKindRegular}, Case{"R", kKindIrregular},
                          Case{"R", kKindScalar}, Case{"P", kKindRegular}}) {
        int32_t kind = c.kind;
        // The marker -5 must survive, since a conflict hands back no slot.
        int32_t slot = -5;
        int status = 0;
        LOCVAR(c.name, kind, slot, true, status);
        EXPECT_EQ(status, -1) << c.name << " as " << c.kind;
        EXPECT_EQ(slot, -5);
        EXPECT_EQ(output(), std::vector<std::string>{
                                " ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW VARIABLE"});
    }
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);
}

TEST_F(VarStoreTest, FullRangeListsItsNamesAndChangesNothing) {
    struct Case {
        int32_t kind;
        // Used for the names alone: it makes the number in a name equal to its slot, such as V21
        // for the first paired variable.
        int32_t first;
        int32_t count;
        std::vector<std::string> head;
    };
    const Case cases[] = {
        {kKindRegular, 1, NTS,
         {" NO ROOM LEFT IN VARIABLE LIST TO STORE TIME SERIES DATA",
          " PLEASE CLEAR A TIME SERIES VARIABLE"}},
        {kKindPaired, 21, NPF,
         {" NO ROOM LEFT IN VARIABLE LIST TO STORE PAIRED FUNCTION DATA",
          " PLEASE CLEAR A PAIRED FUNCTION VARIABLE"}},
        {kKindScalar, 26, NSCA,
         {" NO ROOM LEFT IN VARIABLE LIST FOR SCALARS", " PLEASE CLEAR A SCALAR VARIABLE"}},
    };
    for (const Case& c : cases) {
        CLRALL();
        std::vector<std::string> expected = c.head;
        std::string line;
        for (int i = 0; i < c.count; ++i) {
            const std::string name = "V" + std::to_string(c.first + i);
            define(name, c.kind);
            // A name is printed as a blank plus eight padded columns, so V1 takes nine characters.
            line += " " + name + std::string(8 - name.size(), ' ');
            // Eight names fill a line: i = 7 closes the first one, and the last name closes a line
            // that may be shorter.
            if (i % 8 == 7 || i == c.count - 1) {
                expected.push_back(line);
                line.clear();
            }
        }
        output();
        int32_t kind = c.kind;
        int32_t slot = 0;
        int status = 0;
        LOCVAR("EXTRA", kind, slot, true, status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(output(), expected) << "kind " << c.kind;
        // The full range must not push the name into a free slot of another range.
        for (int s = 1; s <= NSLOT; ++s) EXPECT_NE(VARLST.VNAME(s), "EXTRA");
    }
}

TEST_F(VarStoreTest, ClearResetsEachKindButKeepsTimesKindLabelsAndAxis) {
    const int32_t t = define("TS", kKindIrregular);
    VARLST.VKIND(t) = kKindIrregular;
    VARLST.NDATA(t) = 2;
    VARLST.VTIME(1, t) = 0.5F;
    VARLST.VALUE(1, t) = 3.0F;
    VARLST.VFLAG(1, t) = 0;
    VARLST.VQUAL(1, t) = 5;
    VARLST.QPRES(t) = 1;
    VARLST.NVHEAD(t) = 1;
    VARLST.VHEAD(1, t) = 42;
    VARLST.VPART(3, t) = "FLOW";
    VARLST.LENPRT(3, t) = 4;
    VARLST.VPATH(t) = "/A/B/FLOW/D/IR-DAY/F/";
    VARLST.LENPTH(t) = 21;
    VARLST.UNITS(t) = "CFS";
    VARLST.TYPES(t) = "INST-VAL";

    const int32_t p = define("PD", kKindPaired);
    VARLST.NDATA(p) = 2;
    // The paired arrays have columns for paired slots alone, hence the slot less NTS; NDATA and
    // IHORIZ take the full slot number.
    VARLST.PDX(2, p - NTS) = 1.0F;
    // The last row, far beyond NDATA of 2, shows later that a clear covers the whole column and
    // not just the rows in use.
    VARLST.PDY(NPFV, p - NTS) = 9.0F;
    VARLST.NCURVE(p - NTS) = 1;
    VARLST.LABELS(1, p - NTS) = "CURVE1";
    VARLST.IHORIZ(p) = 2;

    const int32_t s = define("SC", kKindScalar);
    VARLST.SVAL(s) = 8.0F;

    for (int32_t slot : {t, p, s}) CLRVAR(slot);

    for (int32_t slot : {t, p, s}) EXPECT_EQ(VARLST.VNAME(slot), "") << slot;
    EXPECT_EQ(VARLST.NDATA(t), 0);
    EXPECT_EQ(VARLST.VALUE(1, t), RMISS);
    // A cleared flag is 3, the value of kFlagMissing, not 0; the last row NTSV has it too,
    // although just two rows were in use.
    EXPECT_EQ(VARLST.VFLAG(1, t), 3);
    EXPECT_EQ(VARLST.VFLAG(NTSV, t), 3);
    EXPECT_EQ(VARLST.VQUAL(1, t), 0);
    EXPECT_EQ(VARLST.QPRES(t), 0);
    EXPECT_EQ(VARLST.NVHEAD(t), 0);
    EXPECT_EQ(VARLST.VHEAD(1, t), 0);
    EXPECT_EQ(VARLST.VPART(3, t), "");
    EXPECT_EQ(VARLST.LENPRT(3, t), 0);
    EXPECT_EQ(VARLST.VPATH(t), "");
    EXPECT_EQ(VARLST.LENPTH(t), 0);
    EXPECT_EQ(VARLST.UNITS(t), "");
    EXPECT_EQ(VARLST.TYPES(t), "");
    // Old times stay readable after a clear, so NDATA, now 0, is what tells how many of them
    // count.
    EXPECT_EQ(VARLST.VTIME(1, t), 0.5F);
    // The kind left behind does not bind the next owner: TS2 below takes this slot as a regular
    // series without a conflict.
    EXPECT_EQ(VARLST.VKIND(t), kKindIrregular);

    EXPECT_EQ(VARLST.NDATA(p), 0);
    EXPECT_EQ(VARLST.PDX(2, p - NTS), RMISS);
    EXPECT_EQ(VARLST.PDY(NPFV, p - NTS), RMISS);
    EXPECT_EQ(VARLST.NCURVE(p - NTS), 0);
    // The curve count is 0 while the label remains, so a label by itself does not prove that a
    // curve exists.
    EXPECT_EQ(VARLST.LABELS(1, p - NTS), "CURVE1");
    EXPECT_EQ(VARLST.IHORIZ(p), 2);

    EXPECT_EQ(VARLST.SVAL(s), 0.0F);

    // A cleared slot is free again; slots outside the store are ignored.
    EXPECT_EQ(define("TS2", kKindRegular), t);
    // Slots run from 1 to NSLOT; these are the nearest numbers outside on either side.
    CLRVAR(0);
    CLRVAR(NSLOT + 1);
}

// A clear only marks the arrays; whatever reads them next, by element or by
// column, sees the whole column cleared, also past the count of a slot that
// is filled again with fewer values than it held before.
TEST_F(VarStoreTest, SlotReusedWithFewerValuesReadsClearedPastItsCount) {
    const int32_t t = define("BIG", kKindRegular);
    VARLST.VKIND(t) = kKindRegular;
    VARLST.NDATA(t) = NTSV;
    // column() covers all NTSV rows, so the old contents reach well past the three rows that the
    // next owner fills.
    std::ranges::fill(VARLST.VALUE.column(t), 7.0F);
    std::ranges::fill(VARLST.VFLAG.column(t), kFlagValid);
    std::ranges::fill(VARLST.VQUAL.column(t), 9);
    const int32_t p = define("CURVE", kKindPaired);
    std::ranges::fill(VARLST.PDX.column(p - NTS), 4.0F);
    std::ranges::fill(VARLST.PDY.column(p - NTS), 5.0F);

    CLRVAR(t);
    CLRVAR(p);
    EXPECT_EQ(define("SMALL", kKindRegular), t);
    VARLST.NDATA(t) = 3;
    // These writes meet columns that are still only marked as cleared. The pending clear has to be
    // applied before the first write, or it would wipe row 1 or leave the old 7.0 in the rows
    // below.
    for (int i = 1; i <= 3; ++i) {
        VARLST.VALUE(i, t) = static_cast<float>(i);
        VARLST.VFLAG(i, t) = kFlagValid;
    }
    const std::span<const float> values = VARLST.VALUE.column(t);
    const std::span<const int32_t> flags = VARLST.VFLAG.column(t);
    const std::span<const int32_t> quality = VARLST.VQUAL.column(t);
    // A column counts from 0 while the element form counts from 1, so values[2] is row 3, the last
    // one filled.
    EXPECT_EQ(values[2], 3.0F);
    EXPECT_EQ(flags[2], kFlagValid);
    // Indexes 3 and 4 are the first rows past the count, and NTSV - 1 is the last row of the
    // column.
    for (std::size_t i : {std::size_t{3}, std::size_t{4}, std::size_t{NTSV - 1}}) {
        EXPECT_EQ(values[i], RMISS) << i;
        EXPECT_EQ(flags[i], kFlagMissing) << i;
        EXPECT_EQ(quality[i], 0) << i;
    }
    // SMALL wrote no quality words at all, so the whole column must read 0.
    EXPECT_EQ(std::ranges::count(quality, 0), NTSV);
    EXPECT_EQ(std::ranges::count(VARLST.PDX.column(p - NTS), RMISS), NPFV);
    EXPECT_EQ(VARLST.PDY(NPFV, p - NTS), RMISS);

    // Writes after the clear stay: a second look at the column keeps them.
    VARLST.VQUAL(2, t) = 6;
    // Clearing another slot again must not bring back the mark on the columns of t.
    CLRVAR(p);
    EXPECT_EQ(VARLST.VQUAL.column(t)[1], 6);
    EXPECT_EQ(VARLST.VALUE(1, t), 1.0F);
}

TEST_F(VarStoreTest, ClearAllFreesEverySlot) {
    // One variable from each of the three ranges is enough to show that none of them is skipped.
    for (int32_t kind : {kKindRegular, kKindPaired, kKindScalar}) {
        define("X" + std::to_string(kind), kind);
    }
    CLRALL();
    for (int32_t s = 1; s <= NSLOT; ++s) EXPECT_EQ(VARLST.VNAME(s), "") << s;
}

TEST_F(VarStoreTest, CopyTakesFrameButNotValues) {
    const int32_t src = define("IN", kKindRegular);
    VARLST.VKIND(src) = kKindRegular;
    VARLST.NDATA(src) = 3;
    VARLST.NVHEAD(src) = 2;
    VARLST.VHEAD(2, src) = 17;
    // Eight characters are kept, so the copy below has "CFS" and the text from the ninth on is
    // dropped.
    VARLST.UNITS(src) = "CFS     XUNITS";
    VARLST.TYPES(src) = "PER-AVER";
    for (int i = 1; i <= 3; ++i) {
        VARLST.VTIME(i, src) = static_cast<float>(i);
        VARLST.VALUE(i, src) = 10.0F * static_cast<float>(i);
    }
    VARLST.VTIME(4, src) = 99.0F;  // beyond NDATA: not copied

    int32_t iout = 0;
    int32_t ioutk = 0;
    int status = 99;
    // IN holds slot 1, so the result is defined in slot 2. Count, header, units, types and times
    // come across, while the values stay RMISS for the caller to compute.
    CPYVAR(kKindRegular, src, "OUT", iout, ioutk, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(iout, 2);
    EXPECT_EQ(ioutk, kKindRegular);
    EXPECT_EQ(VARLST.VNAME(iout), "OUT");
    EXPECT_EQ(VARLST.NDATA(iout), 3);
    EXPECT_EQ(VARLST.NVHEAD(iout), 2);
    EXPECT_EQ(VARLST.VKIND(iout), kKindRegular);
    EXPECT_EQ(VARLST.VHEAD(2, iout), 17);
    EXPECT_EQ(VARLST.UNITS(iout), "CFS");
    EXPECT_EQ(VARLST.TYPES(iout), "PER-AVER");
    EXPECT_EQ(VARLST.VTIME(3, iout), 3.0F);
    EXPECT_NE(VARLST.VTIME(4, iout), 99.0F);
    EXPECT_EQ(VARLST.VALUE(1, iout), RMISS);

    // A re-defined result keeps no quality words of the variable it replaces;
    // a result over its own source keeps its words.
    VARLST.QPRES(iout) = 1;
    VARLST.VQUAL(1, iout) = 5;
    // OUT exists by now, so this goes through a re-definition. That alone would keep the old
    // contents, so the copy has to clear the quality words itself.
    CPYVAR(kKindRegular, src, "OUT", iout, ioutk, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(VARLST.QPRES(iout), 0);
    EXPECT_EQ(VARLST.VQUAL(1, iout), 0);
    VARLST.QPRES(src) = 1;
    VARLST.VQUAL(1, src) = 5;
    // Source and result are the same slot here; clearing the quality words would destroy data of
    // the source itself.
    CPYVAR(kKindRegular, src, VARLST.VNAME(src).view(), iout, ioutk, status);
    ASSERT_EQ(iout, src);
    EXPECT_EQ(VARLST.QPRES(src), 1);
    EXPECT_EQ(VARLST.VQUAL(1, src), 5);

    // A paired-data frame has no times to copy.
    const int32_t pd = define("PD", kKindPaired);
    VARLST.NDATA(pd) = 4;
    CPYVAR(kKindPaired, pd, "PD2", iout, ioutk, status);
    ASSERT_EQ(status, 0);
    // PD has the first paired slot, so its copy takes the next one.
    EXPECT_EQ(iout, pd + 1);
    EXPECT_EQ(VARLST.NDATA(iout), 4);

    // A result name of another kind fails and copies nothing.
    output();
    iout = 0;
    // OUT is a series, so asking for a scalar of that name is a type conflict. ioutk still
    // receives the requested kind and iout stays 0, so the status is what tells success from
    // failure.
    CPYVAR(kKindScalar, src, "OUT", iout, ioutk, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(ioutk, kKindScalar);
    EXPECT_EQ(iout, 0);
}

TEST_F(VarStoreTest, MissingTestUsesTheCurrentList) {
    for (float v : {-901.0F, -902.0F}) EXPECT_TRUE(ISMISS(v)) << v;
    // The match is exact, without a tolerance: -900.99994 is the nearest float above -901 and is
    // not missing.
    for (float v : {0.0F, -901.5F, -900.99994F}) EXPECT_FALSE(ISMISS(v)) << v;

    // The first code is replaced and the count cut to 1, so neither default code is recognised any
    // longer.
    MISSLS.XMISS(1) = -99.0F;
    MISSLS.NMISS = 1;
    EXPECT_TRUE(ISMISS(-99.0F));
    EXPECT_FALSE(ISMISS(-901.0F));
    EXPECT_FALSE(ISMISS(-902.0F));  // still in XMISS(2), but beyond NMISS

    // With a count of 0 no value is missing, whatever XMISS still holds.
    MISSLS.NMISS = 0;
    EXPECT_FALSE(ISMISS(-99.0F));
}

TEST(StoreTime, KnownConversions) {
    // A store time is the days from the base plus the minutes over 1440: 101 - 100 + 720/1440 =
    // 1.5. A day before the base gives 99 - 100 + 360/1440 = -0.75.
    EXPECT_EQ(TMDAYS(101, 720, 100.0F), 1.5F);
    EXPECT_EQ(TMDAYS(100, 1440, 100.0F), 1.0F);
    EXPECT_EQ(TMDAYS(99, 360, 100.0F), -0.75F);

    struct Case {
        float base;
        float time;
        int32_t day;
        int32_t minutes;
    };
    // The minutes run from 1 to 1440, so midnight belongs to the day it ends. For -0.25 the whole
    // part is -1, which gives day 99, and the remaining 0.75 of a day is minute 1080.
    const Case cases[] = {
        {100.0F, 1.0F, 100, 1440},   // a whole time is midnight ending the day before
        {100.0F, 1.5F, 101, 720},
        {100.0F, -0.25F, 99, 1080},  // negative times round down
        {100.0F, 0.0F, 99, 1440},
        {100.0F, -1.0F, 98, 1440},
        {100.0F, 1.0F / 1440.0F, 100, 1},
        // A hair past a whole day is still that midnight, not minute 0.
        {100.0F, std::nextafter(2.0F, 3.0F), 101, 1440},
        {100.0F, std::nextafter(2.0F, 1.0F), 101, 1440},
    };
    for (const Case& c : cases) {
        int32_t day = 0;
        int32_t minutes = 0;
        DAYSTM(c.base, c.time, day, minutes);
        EXPECT_EQ(day, c.day) << c.time;
        EXPECT_EQ(minutes, c.minutes) << c.time;
    }
}

TEST(StoreTime, RoundTripsThroughTheStoreAxis) {
    // A base of 2009 and times more than a year from it, where single
    // precision leaves the least room.
    for (float base : {100.0F, 40000.0F}) {
        const auto b = static_cast<int32_t>(base);
        // Days on both sides of the base are covered, in steps of 7 to keep the run short.
        for (int32_t day = b - 3; day <= b + 400; day += 7) {
            // The values sit at and next to an hour, noon and the two ends of the day. Some 400
            // days out a float moves in steps of 1/32768 day, about 0.04 minute, so a sum that
            // falls just short must be rounded, as cutting it would lose a minute.
            for (int32_t minutes : {1, 59, 60, 719, 720, 721, 1380, 1439, 1440}) {
                int32_t d = 0;
                int32_t m = 0;
                DAYSTM(base, TMDAYS(day, minutes, base), d, m);
                EXPECT_EQ(d, day) << base << " " << day << " " << minutes;
                EXPECT_EQ(m, minutes) << base << " " << day << " " << minutes;
            }
            // Minute 0 comes back as minute 1440 of the day before.
            int32_t d = 0;
            int32_t m = 0;
            // Minute 0 adds nothing, so the time is a whole number, which reads back as the end of
            // the day before.
            DAYSTM(base, TMDAYS(day, 0, base), d, m);
            EXPECT_EQ(d, day - 1);
            EXPECT_EQ(m, 1440);
        }
    }
}

TEST(StoreTime, TimesBeyondTheCalendarGiveNoDate) {
    using limits = std::numeric_limits<float>;
    // -3.0e9 is finite, but as a day count it does not fit in 32 bits, so it needs the same
    // refusal as infinity and NaN.
    for (float time : {limits::quiet_NaN(), limits::infinity(), -3.0e9F}) {
        int32_t day = 0;
        int32_t minutes = 0;
        DAYSTM(100.0F, time, day, minutes);
        // Both results are set on refusal, as neither keeps its starting 0; -1 lies outside the
        // minutes 1 to 1440 of a real time.
        EXPECT_EQ(day, NODATE) << time;
        EXPECT_EQ(minutes, -1) << time;
    }
}

}  // namespace
