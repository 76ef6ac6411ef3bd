/*
 * Tests how a pathname is turned into a hash code and found in the file's directory. ZHASH is
 * checked against fixed codes and against a slow bit-by-bit model, and ZCOLKY against sample
 * pathnames. The directory tests write records, look them up and judge the result by the table's
 * words, the shared KRDWRK and the messages. Those that need a damaged or deleted entry close the
 * file, change single words on disk and reopen it, in that order, so that the lookup meets the
 * changed words. KRDWRK describes the latest operation, so it has to be read before the next one.
 */
#include "krd/store/lookup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory_fixture.h"
#include "krd/store/layout.h"

namespace {

using dirtest::DirectoryTest;
using dirtest::Table;

// hash is one-based and lies between 1 and max_hash.
struct HashCase {
    std::string_view path;
    int32_t max_hash;
    int32_t hash;
};

// The first four rows share one 9-bit value, 90, and differ only in the remainder: 90 % 8 + 1 = 3,
// 90 % 32 + 1 = 27, and 91 for both 128 and 512. From 1024 on the chunks get wider, so the codes
// are unrelated.
TEST(ZhashTest, CodesOfKnownPathnames) {
    const HashCase cases[] = {
        {"/A/B/C/D/E/F/", 8, 3},        {"/A/B/C/D/E/F/", 32, 27},
        {"/A/B/C/D/E/F/", 128, 91},     {"/A/B/C/D/E/F/", 512, 91},
        {"/A/B/C/D/E/F/", 1024, 1018},  {"/A/B/C/D/E/F/", 2048, 241},
        {"/A/B/C/D/E/F/", 4096, 1926},  {"/A/B/C/D/E/F/", 8192, 3709},
        {"/A/B/C/01JAN1990/1DAY/F/", 8, 4}, {"/A/B/C/01JAN1990/1DAY/F/", 2048, 334},
        {"/A/B/C/01JAN1990/1DAY/F/", 8192, 602},
    };
    for (const HashCase& c : cases) {
        int32_t hash = 0;
        ZHASH(c.path, static_cast<int32_t>(c.path.size()), c.max_hash, hash);
        EXPECT_EQ(hash, c.hash) << c.path << " " << c.max_hash;
    }
}

// The hash code as the bit string cut into chunks says it: the pathname's
// bits, most significant first, then zero bits, in chunks of nb bits.
int32_t chunked_hash(std::string_view path, int32_t max_hash) {
    // The chunk width is the smallest from 9 to 13 bits that covers max_hash, otherwise 14: 8
    // gives 9, 1024 gives 10 and 9000 gives 14.
    int nb = 14;
    for (int n = 9; n <= 13; ++n) {
        if (max_hash <= (1 << n)) {
            nb = n;
            break;
        }
    }
    // One element per bit. Zero bits fill up the last chunk: 13 characters are 104 bits, which in
    // chunks of 11 become 110 bits, or 10 chunks.
    std::vector<int> bits;
    for (const char c : path)
        for (int k = 7; k >= 0; --k) bits.push_back((static_cast<unsigned char>(c) >> k) & 1);
    while (bits.size() % static_cast<std::size_t>(nb) != 0) bits.push_back(0);
    uint32_t value = 0;
    for (std::size_t j = 0; j < bits.size(); j += static_cast<std::size_t>(nb)) {
        uint32_t chunk = 0;
        for (int k = 0; k < nb; ++k) chunk = (chunk << 1) | static_cast<uint32_t>(bits[j + static_cast<std::size_t>(k)]);
        value ^= chunk;
    }
    // The remainder matters when max_hash is smaller than the chunk range: with 9000 the 14-bit
    // value can reach 16383. Adding 1 makes the code one-based.
    return static_cast<int32_t>(value % static_cast<uint32_t>(max_hash)) + 1;
}

// Pathnames hashed one after another, as a walk through a series' blocks
// hashes them (same length, a few characters apart), and after pathnames of
// other lengths: each code is the one the chunked bit string gives.
TEST(ZhashTest, EachCodeIsThatOfTheChunkedBits) {
    std::vector<std::string> paths;
    // 01JAN2000 comes twice in a row, so the same pathname hashed again straight away must give
    // the same code as well.
    for (const char* date : {"01JAN1990", "01FEB1990", "01DEC1999", "01JAN2000", "01JAN2000", "31DEC2099"})
        paths.push_back(std::string("/BASIN/SITE/FLOW/") + date + "/1HOUR/OBS/");
    paths.push_back("/A/B/C/D/E/F/");
    paths.push_back("/A/B/C/D/E/G/");
    // Two pathnames of 452 characters that differ in the last one only, then a longer one, test
    // the far end of the text and a change of length.
    paths.push_back(std::string(452, 'Q'));
    paths.push_back(std::string(451, 'Q') + "R");
    paths.push_back(std::string(460, 'Z'));
    // These sizes use every chunk width: 9 bits up to 512, then 10, 11, 12 and 13, and 14 for
    // 9000, which is also the one size that is not a power of two.
    for (const int32_t max_hash : {8, 32, 128, 512, 1024, 2048, 4096, 8192, 9000}) {
        for (const std::string& p : paths) {
            int32_t hash = 0;
            ZHASH(p, static_cast<int32_t>(p.size()), max_hash, hash);
            EXPECT_EQ(hash, chunked_hash(p, max_hash)) << p.substr(0, 40) << " " << max_hash;
        }
    }
}

TEST(ZhashTest, OnlyTheFirstNpathCharactersCount) {
    int32_t whole = 0;
    int32_t cut = 0;
    // Both calls pass npath 13, so the hash of the longer text stops at the slash before EXTRA.
    ZHASH("/A/B/C/D/E/F/", 13, 2048, whole);
    ZHASH("/A/B/C/D/E/F/EXTRA", 13, 2048, cut);
    EXPECT_EQ(cut, whole);
}

TEST(ZcolkyTest, CollectionMembersShareOneRepresentative) {
    struct Case {
        std::string_view path;
        bool collection;
        std::string_view representative;
    };
    // Exactly six characters must stand between "C:" and the bar; they become XXXXXX, so all
    // members of a collection hash alike.
    const Case cases[] = {
        {"/A/B/C/D/E/C:000001|RUN/", true, "/A/B/C/D/E/C:XXXXXX|RUN/"},
        {"/A/B/C/D/E/C:999999|RUN/", true, "/A/B/C/D/E/C:XXXXXX|RUN/"},
        {"/A/B/C/D/E/C:00001|RUN/", false, ""},    // bar eight characters after "/C:"
        {"/A/B/C/D/E/C:0000001|RUN/", false, ""},  // ten
        {"/A/B/C/D/E/F/", false, ""},
    };
    for (const Case& c : cases) {
        FixedText<400> rep;
        // Starts as the opposite of the expected answer, so a call that leaves the flag alone
        // fails.
        bool collection = !c.collection;
        ZCOLKY(c.path, static_cast<int32_t>(c.path.size()), rep.span(), collection);
        EXPECT_EQ(collection, c.collection) << c.path;
        if (c.collection) {
            EXPECT_EQ(rep.trimmed(), c.representative);
        }
    }
    int32_t h1 = 0;
    int32_t h2 = 0;
    ZHASH("/A/B/C/D/E/C:XXXXXX|RUN/", 24, 2048, h1);
    // CollectionLookupMarksTheFile expects the same 409 when it looks up a real member.
    EXPECT_EQ(h1, 409);
    ZHASH("/A/B/C/D/E/C:00001|RUN/", 23, 2048, h2);
    EXPECT_NE(h2, 0);
}

TEST_F(DirectoryTest, NewFileLookupDependsOnTheTableKind) {
    Table& dynamic = open("dynamic", 1);
    Table& stable = open("stable", 1, true);

    EXPECT_FALSE(find(dynamic, "/A/B/C/D/E/F/"));
    EXPECT_EQ(ifl(dynamic, IFL_FOUND), 0);
    EXPECT_EQ(ifl(dynamic, IFL_HASBIN), 0);
    EXPECT_EQ(ifl(dynamic, IFL_NPATH), 13);

    // The stable table has a bin for the code even though nothing is written yet, so the failed
    // lookup already yields a place. Code 3 owns the third bin, two bin sizes past the first. In
    // the dynamic table the same code has no bin so far.
    EXPECT_FALSE(find(stable, "/A/B/C/D/E/F/"));
    EXPECT_EQ(ifl(stable, IFL_HASBIN), 1);
    EXPECT_EQ(KRDWRK.position, 1);
    EXPECT_EQ(KRDWRK.bin_address, root(stable, ROOT_BIN1) + 2 * KBINSZ);  // hash code 3
}

TEST_F(DirectoryTest, LowerCaseIsFoundUnderUpperCaseAndComesBackUpperCased) {
    Table& t = open("case");
    write(t, "/BASIN/LOC/FLOW/01JAN2000/1DAY/OBS/", 5);
    FixedText<40> text("/basin/loc/flow/01jan2000/1day/obs/");
    int32_t npath = 35;
    // Both counts start at -1, so the 0 and 5 below must come from ZCHECK.
    int32_t nuhead = -1;
    int32_t ndata = -1;
    bool found = false;
    ZCHECK(t, text.span(), npath, nuhead, ndata, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(ndata, 5);
    EXPECT_EQ(nuhead, 0);
    EXPECT_EQ(text.trimmed(), "/BASIN/LOC/FLOW/01JAN2000/1DAY/OBS/");
}

TEST_F(DirectoryTest, OnlyEntriesInUseAreFound) {
    // The entry's status word is replaced on disk; 11 (long pathname) is in
    // use, every deleted or renamed status is not.
    const std::pair<int32_t, bool> cases[] = {{1, true}, {11, true}, {2, false}, {3, false},
                                              {4, false}, {12, false}, {13, false}, {14, false}};
    for (const auto& [status, expected] : cases) {
        const std::string name = "status" + std::to_string(status);
        Table& t = open(name);
        write(t, "/A/B/C/D/E/F/", 3);
        // Position is a one-based word number within the bin, hence the minus 1: position 1 in a
        // bin at word 255 is word 255 itself. It is read right after the write, while KRDWRK still
        // points at the new entry.
        const int32_t entry = KRDWRK.bin_address + KRDWRK.position - 1;
        close(t);
        poke_word(name, entry, status);
        reopen(t, name);
        EXPECT_EQ(find(t, "/A/B/C/D/E/F/"), expected) << status;
        close(t);
    }
}

TEST_F(DirectoryTest, RepeatedMissingLookupReadsNothing) {
    Table& t = open("cache");
    write(t, "/A/B/C/D/E/F/", 3);
    // This first miss is what the library remembers; the traced lookup after it must be answered
    // from memory, without entering ZGTREC.
    EXPECT_FALSE(find(t, "/A/B/C/D/E/MISSING/"));
    {
        KrdMessageCapture trace(14, 44);
        EXPECT_FALSE(find(t, "/A/B/C/D/E/MISSING/"));
        const std::vector<std::string> lines = trace.lines();
        EXPECT_TRUE(any_line_has(lines, "-*- Record Previously Checked: NOT Found  -*-"));
        EXPECT_FALSE(any_line_has(lines, "Enter ZGTREC"));
    }
    // Found records are verified in their bin, read once.
    EXPECT_TRUE(find(t, "/A/B/C/D/E/F/"));
    {
        // The lookup just before has filled the memory. The repeat must still deliver the data
        // count, but without going through the hash table again.
        KrdMessageCapture trace(14, 44);
        int32_t ndata = 0;
        EXPECT_TRUE(find(t, "/A/B/C/D/E/F/", &ndata));
        EXPECT_EQ(ndata, 3);
        const std::vector<std::string> lines = trace.lines();
        EXPECT_TRUE(any_line_has(lines, "-*- Record Previously Checked: Found  -*-"));
        EXPECT_FALSE(any_line_has(lines, "Hash Table address:"));
    }
}

TEST_F(DirectoryTest, CachedMissingLookupIsNotTrustedWithOtherUsers) {
    ZSET("MULT", "", 0);
    Table& reader = open("shared");
    ZSET("MULT", "", 0);
    Table& writer = open("shared", 0);
    // The reader now remembers a miss. The writer adds the record through another table, so the
    // reader must look in the file again; the count of 4 shows that it did.
    EXPECT_FALSE(find(reader, "/A/B/C/D/E/F/"));
    write(writer, "/A/B/C/D/E/F/", 4);
    int32_t ndata = 0;
    EXPECT_TRUE(find(reader, "/A/B/C/D/E/F/", &ndata));
    EXPECT_EQ(ndata, 4);
}

TEST_F(DirectoryTest, TooLongPathnameIsRefusedForOneLookup) {
    Table& t = open("long");
    // 11 + 381 + 1 = 393 characters, one more than the 392 allowed with long pathnames.
    const std::string path = "/A/B/C/D/E/" + std::string(381, 'X') + "/";
    ASSERT_EQ(path.size(), 393u);
    EXPECT_FALSE(find(t, path));
    EXPECT_EQ(ifl(t, IFL_STATUS), kErrPathTooLong);
    EXPECT_TRUE(any_line_has(messages(), "-----KRD---ERROR:  Length of pathname is too long for this file."));
    EXPECT_EQ(ifl(t, IFL_RDONLY), 0);

    // The refusal concerns that one pathname: the table stays writable, and the next operation
    // resets the status to 0.
    write(t, "/A/B/C/D/E/F/", 2);
    EXPECT_EQ(ifl(t, IFL_STATUS), 0);
    EXPECT_TRUE(find(t, "/A/B/C/D/E/F/"));
}

TEST_F(DirectoryTest, CollectionLookupMarksTheFile) {
    Table& t = open("coll", 6);
    EXPECT_EQ(root(t, ROOT_COLL), 0);
    EXPECT_FALSE(find(t, "/A/B/C/D/E/C:000001|RUN/"));
    // The code belongs to the representative C:XXXXXX, not to the member's own text.
    EXPECT_EQ(KRDWRK.hash, 409);
    // The failed lookup alone sets the mark. The close and the disk check show that it also
    // reaches the file.
    EXPECT_EQ(root(t, ROOT_COLL), 1);
    close(t);
    EXPECT_EQ(disk_word("coll", ROOT_COLL), 1);

    reopen(t, "coll");
    write(t, "/A/B/C/D/E/C:000001|RUN/", 1);
    write(t, "/A/B/C/D/E/C:000002|RUN/", 2);
    int32_t n1 = 0;
    int32_t n2 = 0;
    EXPECT_TRUE(find(t, "/A/B/C/D/E/C:000001|RUN/", &n1));
    EXPECT_TRUE(find(t, "/A/B/C/D/E/C:000002|RUN/", &n2));
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n2, 2);
    EXPECT_EQ(root(t, ROOT_HASHUSED), 1);  // one hash code for the collection
}

TEST_F(DirectoryTest, PseudoRegularPathnameIsFoundUnderItsBlockName) {
    Table& t = open("pseudo");
    write(t, "/A/B/C/01JAN2000/IR-MONTH/F/", 6);
    FixedText<40> text("/A/B/C/01JAN2000/~1HOUR/F/");
    int32_t npath = 26;
    int32_t nuhead = 0;
    int32_t ndata = 0;
    bool found = false;
    ZCHECK(t, text.span(), npath, nuhead, ndata, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(ndata, 6);
    // npath now counts the substituted name: IR-MONTH is two characters longer than ~1HOUR, so 26
    // becomes 28. The caller's text keeps its old name, so npath no longer measures it.
    EXPECT_EQ(npath, 28);
    EXPECT_EQ(krd_lookup_path(), "/A/B/C/01JAN2000/IR-MONTH/F/");
    EXPECT_EQ(text.trimmed(), "/A/B/C/01JAN2000/~1HOUR/F/");
}

TEST_F(DirectoryTest, TableNotOpenIsNotFound) {
    Table t{};
    FixedText<20> text("/A/B/C/D/E/F/");
    int32_t npath = 13;
    // All three outputs start with wrong values, so the checks prove that ZCHECK sets them even
    // when it gives up early.
    int32_t nuhead = 9;
    int32_t ndata = 9;
    bool found = true;
    ZCHECK(t, text.span(), npath, nuhead, ndata, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(nuhead, 0);
    EXPECT_EQ(ndata, 0);
    EXPECT_EQ(KRDSET.first_error, kErrNotOpen);
}

// Damaged directories: each corruption is made on disk in a class-1 file
// holding one record in the first bin (word 255, hash code 3, hash-table
// word 72); the lookup must end with file error 11, and a directory write
// after it must change nothing.
struct Damage {
    std::string_view what;
    int32_t address;
    int32_t value;
    // 0 means there is no second word to change, as file words are numbered from 1.
    int32_t address2 = 0;
    int32_t value2 = 0;
};

// A missing pathname of the same hash code as /A/B/C/D/E/F/ in a class-1
// file, so that its scan passes the damaged entries.
std::string same_code_path() {
    for (int k = 0;; ++k) {
        const std::string path = "/A/B/C/D/E/G" + std::to_string(k) + "/";
        int32_t hash = 0;
        // 8 is the number of hash codes in a class-1 file, and 3 is the code of /A/B/C/D/E/F/
        // there. Reaching that code is the loop's only exit.
        ZHASH(path, static_cast<int32_t>(path.size()), 8, hash);
        if (hash == 3) return path;
    }
}

TEST_F(DirectoryTest, DamagedDirectoryEndsTheLookupWithError11) {
    const std::string missing = same_code_path();
    // Word 255 is the entry's status and 256 its length. A status of -1 sends the scan on to the
    // address in the bin's BIN_CONT word, so the value 255 there leads back to the same bin.
    // kKrdHashBase + 3 is the hash-table word of code 3, which should hold the bin's address.
    const Damage cases[] = {
        {"negative length word", 256, -5},
        {"huge length word", 256, 1000000},
        {"entry past word 124", 255 + 15, 1, 255 + 16, 440},  // a second entry at word 16
        {"continuation to itself", 255, -1, 255 + BIN_CONT - 1, 255},
        {"continuation before the bins", 255, -1, 255 + BIN_CONT - 1, 3},
        {"continuation beyond the file", 255, -1, 255 + BIN_CONT - 1, 2000000},
        {"hash table before the bins", kKrdHashBase + 3, 5},
        {"hash table beyond the file", kKrdHashBase + 3, 99999},
        {"hash table negative", kKrdHashBase + 3, -255},
    };
    int k = 0;
    for (const Damage& d : cases) {
        const std::string name = "damaged" + std::to_string(k++);
        Table& t = open(name);
        write(t, "/A/B/C/D/E/F/", 3);
        // The addresses in the cases are fixed numbers that hold only if the bin starts here, so
        // the test stops otherwise.
        ASSERT_EQ(KRDWRK.bin_address, 255);
        close(t);
        poke_word(name, d.address, d.value);
        if (d.address2 != 0) poke_word(name, d.address2, d.value2);
        reopen(t, name);
        messages();
        // Taken after the damage and before the lookup, as the size that the later write must not
        // change.
        const int32_t size = root(t, ROOT_FSIZE);
        EXPECT_FALSE(find(t, missing)) << d.what;
        EXPECT_EQ(ifl(t, IFL_STATUS), kErrDamaged) << d.what;
        EXPECT_TRUE(any_line_has(messages(), "KRD Data Base File is Damaged")) << d.what;

        // A writer after the failed lookup writes nothing.
        write(t, missing, 5);
        EXPECT_EQ(root(t, ROOT_FSIZE), size) << d.what;
        EXPECT_EQ(root(t, ROOT_NREC), 1) << d.what;
        close(t);
        // The damaged word must still hold the value put there: the refused write neither repairs
        // nor overwrites it.
        EXPECT_EQ(disk_word(name, d.address), d.value) << d.what;
        EXPECT_EQ(disk_word(name, ROOT_FSIZE), size) << d.what;
    }
}

TEST_F(DirectoryTest, DamageReportDoesNotDisableTheFile) {
    Table& t = open("onelookup");
    write(t, "/A/B/C/D/E/F/", 3);
    write(t, "/X/Y/Z/D/E/F/", 4);
    // The second record needs another hash code, or its lookup would pass through the entry
    // damaged below.
    ASSERT_NE(KRDWRK.hash, 3);
    close(t);
    poke_word("onelookup", 256, -5);
    reopen(t, "onelookup");
    EXPECT_FALSE(find(t, "/A/B/C/D/E/F/"));
    EXPECT_EQ(ifl(t, IFL_STATUS), kErrDamaged);
    // A lookup that avoids the damaged entry succeeds and clears the error status of the one
    // before.
    EXPECT_TRUE(find(t, "/X/Y/Z/D/E/F/"));
    EXPECT_EQ(ifl(t, IFL_STATUS), 0);
}

}  // namespace
