#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbftab_fixture.h"
#include "interpreter/sellst.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PathspTest : public KrdFilesTest {
protected:
    // GPARSE of the line with the open mode; its status.
    static int parse(std::string_view line, int mode) {
        command(line);
        int status = mode;
        GPARSE(status);
        return status;
    }
    // GPARSE ("PUT" mode) and PATHSP of the line; PATHSP's status, or
    // GPARSE's when that failed.
    static int resolve(std::string_view line) {
        const int status = parse(line, 0);
        if (status != 0) return status;
        int spec = 0;
        PATHSP(spec);
        return spec;
    }
    static std::vector<std::string> parts() {
        std::vector<std::string> v;
        for (const auto& part : PSPART.PSPART) v.emplace_back(part.trimmed());
        return v;
    }
    static std::vector<std::string> fields() {
        std::vector<std::string> v;
        for (int k = 2; k <= CMDLIN.NFIELD; ++k) v.emplace_back(CMDLIN.field(k));
        return v;
    }
};

struct HeadCase {
    const char* line;
    int mode;
    int status;
    int spcfld;
    const char* file;  // GPFNAM, completed by the open
    std::vector<std::string> fields;
    std::vector<std::string> messages;
};

TEST_F(PathspTest, HeadOfGetAndPut) {
    const std::vector<HeadCase> cases = {
        {"GET X=/A/B/C/D/E/F/", 1, 0, 3, "", {"X", "/A/B/C/D/E/F/"}, {}},
        {"GET X = /A/B/C/D/E/F/", 1, 0, 3, "", {"X", "/A/B/C/D/E/F/"}, {}},
        {"GET X= A=BASIN,C=FLOW", 1, 0, 3, "", {"X", "A=BASIN", "C=FLOW"}, {}},
        {"GET X", 1, 0, -1, "", {"X"}, {}},
        {"GET X =", 1, 0, 0, "", {"X"}, {}},
        {"GET", 1, -1, -1, "", {}, {" ERROR -- THERE IS A SYNTAX ERROR IN THIS COMAND"}},
        // File prefixes, the name completed in the case typed.
        {"PUT X = 'My File':/A/B/C/D/E/F/", 0, 0, 4, "My File.krd", {"X", "MY FILE", "/A/B/C/D/E/F/"}, {}},
        {"PUT X = 'c:\\data\\f.krd' : /A/B/C/D/E/F/", 0, 0, 4, "c:\\data\\f.krd",
         {"X", "C:\\DATA\\F.KRD", "/A/B/C/D/E/F/"}, {}},
        {"PUT X = c:\\data\\g.krd:/A/B/C/D/E/F/", 0, 0, 4, "c:\\data\\g.krd",
         {"X", "C:\\DATA\\G.KRD", "/A/B/C/D/E/F/"}, {}},
        {"PUT X=new:12", 0, 0, 4, "new.krd", {"X", "NEW", "12"}, {}},
        {"PUT X = new:", 0, 0, -1, "new.krd", {"X", "NEW"}, {}},
        // A colon after the first blank is the pathname specification's own text.
        {"GET X = A=BASIN C=X:Y", 1, 0, 3, "", {"X", "A=BASIN", "C=X:Y"}, {}},
        // Malformed prefixes.
        {"GET X = 'F.KRD' /A/B/C/D/E/F/", 1, -1, -1, "", {}, {" ERROR -- IMPROPER FILE NAME SYNTAX"}},
        {"GET X = 'F.KRD' /A/B:C/D/E/F/", 1, -1, -1, "", {}, {" ERROR -- IMPROPER FILE NAME SYNTAX"}},
        {"GET X = '':/A/B/C/D/E/F/", 1, -1, -1, "", {}, {" ERROR -- IMPROPER FILE NAME SYNTAX"}},
        {"GET X = 'F.KRD:/A/B/C/D/E/F/", 1, -1, -1, "", {}, {" ERROR -- INCOMPLETE STRING"}},
        {"GET X = NEW2.KRD:/A/B/C//1DAY/F/", 1, -1, -1, "NEW2.KRD", {},
         {" *** ERROR *** Unable to create KRD File", " KRD File: NEW2.KRD"}},
        {"GET X = /A/B:C/D/E/F/", 1, -1, -1, "/A/B.krd", {},
         {" *** ERROR *** Unable to create KRD File", " KRD File: /A/B.krd"}},
    };
    ASSERT_EQ(open("base"), 0);
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(open("base"), 0);
        EXPECT_EQ(parse(c.line, c.mode), c.status);
        EXPECT_EQ(PSPART.SPCFLD, c.spcfld);
        EXPECT_EQ(PSPART.GPFNAM.trimmed(), c.file);
        if (c.status == 0) {
            EXPECT_EQ(fields(), c.fields);
        }
        EXPECT_EQ(output(), c.messages);
    }
    // The prefixes' files exist under the names as typed.
    for (const char* name : {"My File.krd", "c:\\data\\f.krd", "c:\\data\\g.krd", "new.krd"}) {
        EXPECT_TRUE(exists(name)) << name;
    }
    EXPECT_FALSE(exists("NEW2.KRD"));
    EXPECT_EQ(DBFTAB.NFILES, 5);
}

TEST_F(PathspTest, NoFileOpenedYet) {
    EXPECT_EQ(parse("GET X = /A/B/C/D/E/F/", 1), -1);
    EXPECT_THAT(output(), ElementsAre(" *** ERROR :  KRD FILE NOT SPECIFIED"));
    EXPECT_EQ(parse("GET", 1), -1);
    EXPECT_THAT(output(), ElementsAre(" ERROR -- THERE IS A SYNTAX ERROR IN THIS COMAND",
                                      " *** ERROR :  KRD FILE NOT SPECIFIED"));
    // A file prefix makes a file current.
    EXPECT_EQ(parse("PUT X = first:/A/B/C/D/E/F/", 0), 0);
    EXPECT_EQ(DBFTAB.ICURF, 1);
}

TEST_F(PathspTest, FullPathnamesAndPartAssignments) {
    ASSERT_EQ(open("base"), 0);
    EXPECT_EQ(resolve("GET X = /BASIN/LOC/FLOW/01JAN1990/1DAY/OBS/"), 0);
    EXPECT_THAT(parts(), ElementsAre("BASIN", "LOC", "FLOW", "01JAN1990", "1DAY", "OBS"));

    EXPECT_EQ(resolve("GET X = B=UP,C=STAGE"), 0);
    EXPECT_THAT(parts(), ElementsAre("BASIN", "UP", "STAGE", "01JAN1990", "1DAY", "OBS"));
    EXPECT_EQ(resolve("GET X = A=RIVER F=SIM"), 0);
    EXPECT_THAT(parts(), ElementsAre("RIVER", "UP", "STAGE", "01JAN1990", "1DAY", "SIM"));
    // Nothing assigned: the parts stay.
    EXPECT_EQ(resolve("GET X = Q=1"), 0);
    // No spec, or nothing after "=": the last parts stay.
    EXPECT_EQ(resolve("GET X"), 0);
    EXPECT_EQ(resolve("GET X ="), 0);
    EXPECT_THAT(parts(), ElementsAre("RIVER", "UP", "STAGE", "01JAN1990", "1DAY", "SIM"));
    EXPECT_THAT(output(), IsEmpty());

    // Empty parts; a file prefix before the pathname.
    EXPECT_EQ(resolve("PUT X = other:/A//C///F/"), 0);
    EXPECT_THAT(parts(), ElementsAre("A", "", "C", "", "", "F"));
    EXPECT_EQ(slot_name(DBFTAB.ICURF), "other.krd");
}

TEST_F(PathspTest, MalformedPathnames) {
    ASSERT_EQ(open("base"), 0);
    ASSERT_EQ(resolve("GET X = /A/B/C/D/E/F/"), 0);
    EXPECT_EQ(resolve("GET X = /A/B/C/"), -1);
    EXPECT_THAT(output(), ElementsAre(" INVALID PATHNAME ENTERED", "  /A/B/C/"));
    // One character: no pathname, no message.
    EXPECT_EQ(resolve("GET X = /"), -1);
    EXPECT_THAT(output(), IsEmpty());
}

// A pathname that could not be stored as typed is refused, and the parts of
// the last resolution stay; one the store would take as typed passes.
TEST_F(PathspTest, PathnamesNotLegalAsTypedAreRefused) {
    const std::string p64(64, 'P');
    struct Case {
        std::string spec;
        std::string fault;  // empty: legal
    };
    const std::vector<Case> cases = {
        {"/A/B/C//1DAY/F/G/", "TEXT AFTER THE SEVENTH SLASH: A PATHNAME HAS SIX PARTS"},
        {"/A/B/C//1DAY/F/ /", "TEXT AFTER THE SEVENTH SLASH: A PATHNAME HAS SIX PARTS"},
        {"/A/B/" + p64 + "X//1DAY/F/", "PART C LONGER THAN 64 CHARACTERS"},
        {"/A/B/C//1DAY/F\tX/", "CONTROL CHARACTER IN PART F"},
        {"/A\x7f/B/C//1DAY/F/", "CONTROL CHARACTER IN PART A"},
        {"C=" + p64 + "X", "PART C LONGER THAN 64 CHARACTERS"},
        {"A=X,F=F\tX", "CONTROL CHARACTER IN PART F"},
        {"B=ONE/TWO", "SLASH IN PART B"},
        {"/A/B/" + p64 + "//1DAY/F/", ""},
        {"/A/B/C//1DAY/F/", ""},
        {"/A/B/C//1DAY/F/  ", ""},
        {"C=" + p64 + ",D=", ""},
        {"Q=" + p64 + "X", ""},
    };
    ASSERT_EQ(open("base"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ASSERT_EQ(resolve("GET X = /L/L/L/L/L/L/"), 0);
        output();
        const int status = resolve("GET X = " + c.spec);
        if (c.fault.empty()) {
            EXPECT_EQ(status, 0);
            EXPECT_THAT(output(), IsEmpty());
            continue;
        }
        std::string shown = c.spec;
        std::ranges::replace(shown, '\t', '?');
        std::ranges::replace(shown, '\x7f', '?');
        EXPECT_EQ(status, -1);
        EXPECT_THAT(output(), ElementsAre(" INVALID PATHNAME ENTERED", "  " + shown, " " + c.fault));
        EXPECT_THAT(parts(), ElementsAre("L", "L", "L", "L", "L", "L"));
    }
}

TEST_F(PathspTest, CatalogReferenceNumbers) {
    ASSERT_EQ(open("cat"), 0);
    store_record("/B/L/THREE///P/", "T1");
    store_record("/B/L/ONE///P/", "T2");
    store_record("/B/L/TWO///P/", "T3");
    output();

    // The catalog is made at the first reference (sorted) and its file kept.
    EXPECT_EQ(resolve("GET X = 2"), 0);
    EXPECT_THAT(parts(), ElementsAre("B", "L", "THREE", "", "", "P"));
    EXPECT_TRUE(exists("cat.krc"));
    EXPECT_NE(DBFTAB.DBFW1[0], 0);
    EXPECT_NE(DBFTAB.DBFW2[0], 0);
    EXPECT_EQ(resolve("GET X = 1"), 0);
    EXPECT_THAT(parts(), ElementsAre("B", "L", "ONE", "", "", "P"));
    // The command line keeps the pathname specification; the pathname has its own buffer.
    EXPECT_EQ(CMDLIN.field(3), "1");
    EXPECT_EQ(PSPART.PSPATH.trimmed(), "/B/L/ONE///P/");

    // A number that does not read fails at once and selects nothing; one past
    // the last entry finds nothing.
    for (const char* line : {"GET X = 2X", "GET X = 1.5", "GET X = 99"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(resolve(line), -1);
        EXPECT_THAT(parts(), ElementsAre("B", "L", "ONE", "", "", "P"));
    }

    // The rotation closes the slot's catalog unit and forces a new catalog.
    const int32_t unit = DBFTAB.CATUNT[0];
    for (const char* name : {"f2", "f3", "f4", "f5", "f6"}) ASSERT_EQ(open(name), 0);
    EXPECT_FALSE(unit_is_open(unit));
    EXPECT_EQ(DBFTAB.DBFW1[0], 0);
    EXPECT_EQ(DBFTAB.DBFW2[0], 0);
}

TEST_F(PathspTest, RecordTags) {
    ASSERT_EQ(open("tags"), 0);
    store_record("/B/L/ONE///P/", "T1");
    store_record("/B/L/FIVE///P/", "T5");
    output();
    EXPECT_EQ(resolve("GET X = T5"), 0);
    EXPECT_THAT(parts(), ElementsAre("B", "L", "FIVE", "", "", "P"));

    EXPECT_EQ(resolve("GET X = T9"), -1);
    EXPECT_THAT(output(), ElementsAre("", " No Pathname Found with this tag.  Tag: T9      ", ""));
    EXPECT_THAT(parts(), ElementsAre("B", "L", "FIVE", "", "", "P"));
}

TEST_F(PathspTest, SelectiveListTestsPartsBAndC) {
    SELLST = SelectList{};
    std::array<FixedText<kPartLen>, 6> p{FixedText<kPartLen>("A"), FixedText<kPartLen>("BASIN"),
                                         FixedText<kPartLen>("FLOW"), FixedText<kPartLen>("D"),
                                         FixedText<kPartLen>("1DAY"), FixedText<kPartLen>("F")};
    std::array<int32_t, 6> n{1, 5, 4, 1, 4, 1};
    EXPECT_TRUE(SELCHK(p, n));  // empty list

    SELLST.SELENT[0] = "/OTHER/FLOW/";
    SELLST.SELLEN[0] = 12;
    SELLST.SELENT[1] = "/BASIN/FLOW/   ";
    SELLST.SELLEN[1] = 15;
    SELLST.NSEL = 2;
    EXPECT_FALSE(SELCHK(p, n));
    // The lengths cut the parts: /BAS/FLOW/ is not listed.
    n[1] = 3;
    EXPECT_TRUE(SELCHK(p, n));
    // An entry cut by its own length.
    n[1] = 5;
    SELLST.SELLEN[1] = 7;
    EXPECT_TRUE(SELCHK(p, n));
    SELLST = SelectList{};
}

}  // namespace
