/*
 * Builds, reopens and damages KRD files in a per-test directory, then checks the caller's table,
 * the status and the words on disk. A typical test sets options with ZSET, lets make_krd build and
 * close a file, and reads it back with words_of, picking words by record through at(). For a
 * foreign or damaged file, the words are changed, written back with write_words and opened again.
 * The options, the clock and the byte-swap switch are global state, so the fixture puts the last
 * two back after each test.
 */
#include "krd/store/zopen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "krd/store/inquire.h"
#include "krd/store/layout.h"
#include "krd/store/update.h"
#include "krd_fixture.h"
#include "support/clock.h"
#include "support/dates.h"
#include "support/packed.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Table = std::array<int32_t, IFL_CALLER_SIZE>;

// A word holding four characters in file order.
int32_t text_word(std::string_view four) {
    // The word starts at zero, so a text shorter than four characters leaves zero bytes behind it:
    // "P12" gives 'P', '1', '2', 0. The copy keeps memory order, so the word compares equal to the
    // file's bytes on a machine of either byte order.
    int32_t w = 0;
    std::memcpy(&w, four.data(), std::min<std::size_t>(4, four.size()));
    return w;
}

// The swap works on the unsigned pattern, so the sign bit moves like any other bit; 0x01020304
// becomes 0x04030201, and a second call gives the first value back.
int32_t reversed(int32_t w) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w))); }

// Index in a file's word array of word w of record r (records 128 words apart).
std::size_t at(int32_t r, int32_t w) { return static_cast<std::size_t>((r - 1) * 128 + (w - 1)); }

class Zopen : public krdtest::KrdFixture {
protected:
    void SetUp() override {
        KrdFixture::SetUp();
        // The root record stores date and time texts, so the clock must stand still for exact
        // comparisons. This moment gives "02SEP12" and "09:05:07".
        clock_set_now(YMDDAY(2012, 9, 2), 9 * 3600 + 5 * 60 + 7);
    }
    void TearDown() override {
        clock_use_system();
        // The switch outlives the test object. Without this reset, a test that stopped early after
        // opening a swapped file could leave its setting to the next test.
        BKDATW.IBSWAP = 0;
        KrdFixture::TearDown();
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string bytes_of(const std::string& p) {
        // Binary mode keeps every byte as stored. A file that cannot be opened gives an empty
        // string, not an error.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<int32_t> words_of(const std::string& p) {
        const std::string b = bytes_of(p);
        // The division drops a tail of fewer than four bytes: a 1001-byte file would give 250
        // words. Copying with memcpy avoids any demand on the alignment of the string's buffer.
        std::vector<int32_t> w(b.size() / 4);
        std::memcpy(w.data(), b.data(), w.size() * 4);
        return w;
    }
    static void write_bytes(const std::string& p, const std::string& bytes) {
        // Truncation makes the given bytes the whole file, whatever was there before. The stream
        // closes when the method returns, so the next ZOPEN sees the complete content.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static void write_words(const std::string& p, const std::vector<int32_t>& w) {
        // Words go out in the same memory order in which words_of reads them, so reading and
        // writing back changes nothing in a file whose length is a multiple of four.
        std::string b(w.size() * 4, '\0');
        std::memcpy(b.data(), w.data(), b.size());
        write_bytes(p, b);
    }
    // Patches file word w of record 1 (a root word).
    static void patch_root(const std::string& p, int word, int32_t value) {
        std::vector<int32_t> w = words_of(p);
        w[at(1, word)] = value;
        write_words(p, w);
    }

    // Creates a file with the current settings and closes it.
    void make_krd(const std::string& p) {
        Table t{};
        // The start value is neither 0 nor an expected error, so the check proves that ZOPEN set
        // the status. A failed ASSERT here ends only this helper; the calling test goes on.
        int32_t status = -99;
        ZOPEN(t, p, status);
        ASSERT_EQ(status, 0);
        ZCLOSE(t);
    }
};

TEST_F(Zopen, NewDefaultFileIsByteExact) {
    Table t{};
    int32_t status = -99;
    const std::string p = path("new.krd");
    ZOPEN(t, p, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(t[IFL_OPEN - 1], 6);
    EXPECT_EQ(t[IFL_VERSION - 1], 8669);
    // Byte offset of the lock record: record 18 starts after 17 records of 512 bytes, 17 * 512 =
    // 8704.
    EXPECT_EQ(t[IFL_LOCKOFS - 1], 8704);
    EXPECT_EQ(t[IFL_KMULT - 1], 3);
    ZCLOSE(t);

    // Records 1-51: root (a date's eighth byte stays 0), hash table (records 1-17), lock record 18, 32 bins
    // (records 19-50) and the record after the last bin, 512 bytes apart.
    std::vector<int32_t> expect(51 * 128, 0);
    // Addresses in the root count 127 words to a record, not 128. Address 2287 = 18 * 127 + 1 is
    // therefore word 1 of record 19, the first bin, and 32 bins of 127 words end just before 2287
    // + 32 * 127 = 6351, the file size in word 6.
    const std::array<std::pair<int, int32_t>, 17> root_words{{
        {1, text_word("ZKRD")}, {4, 6}, {5, text_word("6-VE")}, {6, 6351},
        {8, text_word("02SE")}, {9, text_word("P12")}, {10, text_word("02SE")}, {11, text_word("P12")},
        {12, text_word("09:0")}, {13, text_word("5:07")}, {15, 2048}, {16, 1}, {17, 32}, {18, 32},
        {19, 127}, {20, 2287}, {21, 2287},
    }};
    for (const auto& [w, v] : root_words) expect[at(1, w)] = v;
    expect[at(1, 45)] = 100;
    for (int w = 46; w <= 50; ++w) expect[at(1, w)] = 200;
    expect[at(18, 2)] = KENDMK;  // after the one word written in the lock record
    expect[at(51, 1)] = KENDMK;  // after the last bin

    const std::vector<int32_t> got = words_of(p);
    // The length must match before the loop, because the loop runs over got and indexes expect
    // with the same number.
    ASSERT_EQ(got.size(), expect.size()) << "file length";
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expect[i]) << "record " << i / 128 + 1 << " word " << i % 128 + 1;
}

// Every size class, with a hash table and with direct bins.
TEST_F(Zopen, SizeClassesGiveTheirLayout) {
    struct Row {
        int32_t size_class, max_hash, per_block, lock_record, first_bin, fsize;
    };
    // The columns depend on each other: first_bin = lock_record * 127 + 1, and fsize = first_bin +
    // per_block * 127. For class 4 that is 6 * 127 + 1 = 763 and 763 + 16 * 127 = 2795. A changed
    // row must keep both.
    const std::array<Row, 9> dynamic{{
        {1, 8, 4, 2, 255, 763},
        {2, 32, 4, 2, 255, 763},
        {3, 128, 8, 3, 382, 1398},
        {4, 512, 16, 6, 763, 2795},
        {5, 1024, 32, 10, 1271, 5335},
        {6, 2048, 32, 18, 2287, 6351},
        {7, 4096, 32, 34, 4319, 8383},
        {8, 8192, 32, 67, 8510, 12574},
        {9, 8192, 64, 67, 8510, 16638},
    }};
    for (const bool stable : {false, true}) {
        for (const Row& row : dynamic) {
            SCOPED_TRACE(testing::Message() << "class " << row.size_class << (stable ? " stable" : " dynamic"));
            // The setting is used up by one open, so it is made again for every file. Class 9 is
            // asked for by name, the others by class number.
            if (row.size_class == 9) ZSET("SIZE", "super", 0);
            else ZSET("HSIZ", "", row.size_class);
            if (stable) ZSET("TABL", "STABLE", 0);
            const std::string p = path("c" + std::to_string(row.size_class) + (stable ? "s" : "d") + ".krd");
            make_krd(p);

            // With direct bins there is no hash table to make room for, so the lock record is
            // always 2 and the bins start at 2 * 127 + 1 = 255. Every hash code has its own bin
            // from the start: class 1 has 8, so its size is 255 + 8 * 127 = 1271.
            const int32_t lock_record = stable ? 2 : row.lock_record;
            const int32_t first_bin = stable ? 255 : row.first_bin;
            const int32_t fsize = stable ? 255 + row.max_hash * 127 : row.fsize;
            // The record that holds address fsize, which is the one with the end mark after the
            // last bin. For 6351 this is 6350 / 127 + 1 = 51.
            const int32_t records = (fsize - 1) / 127 + 1;
            const std::vector<int32_t> w = words_of(p);
            ASSERT_EQ(w.size(), static_cast<std::size_t>(records) * 128);
            EXPECT_EQ(w[at(1, 4)], row.size_class);
            EXPECT_EQ(w[at(1, 15)], row.max_hash);
            EXPECT_EQ(w[at(1, 16)], stable ? 2 : 1);
            EXPECT_EQ(w[at(1, 17)], row.per_block);
            EXPECT_EQ(w[at(1, 18)], stable ? 0 : row.per_block);
            EXPECT_EQ(w[at(1, 20)], first_bin);
            // With direct bins word 21 holds the address of the last bin, for class 1 255 + 7 *
            // 127 = 1144; with a hash table it equals the first bin.
            EXPECT_EQ(w[at(1, 21)], stable ? first_bin + (row.max_hash - 1) * 127 : first_bin);
            EXPECT_EQ(w[at(1, 6)], fsize);
            EXPECT_EQ(w[at(lock_record, 1)], 0);
            EXPECT_EQ(w[at(lock_record, 2)], KENDMK);
            EXPECT_EQ(w[at(records, 1)], KENDMK);

            // The file opens again as an existing file with its lock record.
            Table t{};
            int32_t status = -99;
            ZOPEN(t, p, status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(t[IFL_LOCKOFS - 1], (lock_record - 1) * 512);
            // The highest record counts only up to the last bin and leaves out the end-mark
            // record: for 6351, 6349 / 127 + 1 = 50, one less than the 51 records in the file.
            EXPECT_EQ(t[IFL_MXREC - 1], (fsize - 2) / 127 + 1);
            ZCLOSE(t);
        }
    }
}

TEST_F(Zopen, SizeSettingsChooseTheClass) {
    struct Case {
        std::string_view name;
        int32_t number;
        int32_t size_class;
    };
    // A number picks a class by size, a name is matched without regard to case, and an unknown
    // name falls back to class 6, the class of a file built with no settings.
    const std::array<Case, 7> cases{{
        {"", 150, 4}, {"", 1, 1}, {"", 60000, 9}, {"HUGEX", 0, 8}, {"hugex", 0, 8}, {"MEDIUM", 0, 4}, {"NOTHING", 0, 6},
    }};
    KRDSET.MLEVEL = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZSET("SIZE", c.name, c.number);
        Table t{};
        // No file is open here: ZFSIZE only fills root words in the caller's table, so the choice
        // of class can be checked without building a file.
        ZFSIZE(t);
        EXPECT_EQ(t[ifl_root_word(ROOT_SIZECL) - 1], c.size_class);
        EXPECT_EQ(t[ifl_root_word(ROOT_MAXHASH) - 1], KRDSIZ[static_cast<std::size_t>(c.size_class - 1)].max_hash);
    }
    EXPECT_THAT(messages(), HasSubstr(" Number of Records Set:      0  Size Name Set: NOTHING     "));

    // The settings apply to one open only.
    ZSET("HSIZ", "", 1);
    make_krd(path("one.krd"));
    make_krd(path("two.krd"));
    EXPECT_EQ(words_of(path("one.krd"))[at(1, 4)], 1);
    EXPECT_EQ(words_of(path("two.krd"))[at(1, 4)], 6);
}

TEST_F(Zopen, NameCompletion) {
    struct Case {
        std::string_view given, completed;
    };
    // An ending of three letters is kept, while one or two letters do not count as an ending and
    // get ".krd" added. Blanks around the name are dropped first.
    const std::array<Case, 7> cases{{
        {"ab.d", "ab.d.krd"},
        {"data.krd", "data.krd"},
        {"a.txt", "a.txt"},
        {"data.db", "data.db.krd"},
        {"  x", "x.krd"},
        {" ab.d  ", "ab.d.krd"},
        {"/some/dir/ab", "/some/dir/ab.krd"},
    }};
    for (const Case& c : cases) {
        std::array<char, 40> out{};
        int32_t n = -1;
        // Starts as true so that the check below proves the answer was set. The relative names are
        // looked up from the working directory, which must hold no such files.
        bool exists = true;
        ZNMEXT(c.given, out, n, exists);
        EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(n)), c.completed) << c.given;
        EXPECT_EQ(NBLAST(std::string_view(out.data(), out.size())), n);
        EXPECT_FALSE(exists);
    }

    std::array<char, 8> out{};
    // The fill tells a blanked output from an untouched one: a blank name clears the array, a name
    // that is too long leaves the 'z's.
    out.fill('z');
    int32_t n = -1;
    bool exists = true;
    ZNMEXT("   ", out, n, exists);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(std::string_view(out.data(), out.size()), "        ");

    // A completed name longer than the output is not copied.
    out.fill('z');
    ZNMEXT("longname", out, n, exists);
    // The full length is still reported, "longname" plus ".krd" = 12, so a caller can see that 8
    // characters were too few.
    EXPECT_EQ(n, 12);
    EXPECT_EQ(std::string_view(out.data(), out.size()), "zzzzzzzz");

    // The existence answer.
    write_bytes(path("here.krd"), "");
    std::array<char, 300> full{};
    ZNMEXT(path("here"), full, n, exists);
    EXPECT_TRUE(exists);
    ZNMEXT(path("gone"), full, n, exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(std::string_view(full.data(), static_cast<std::size_t>(n)), path("gone.krd"));

    // A blank name does not open.
    Table t{};
    int32_t status = 0;
    ZOPEN(t, "    ", status);
    EXPECT_EQ(status, kOpenNoName);
    EXPECT_EQ(t[IFL_STATUS - 1], kOpenNoName);
    EXPECT_NE(t[IFL_OPEN - 1], 6);
    EXPECT_THAT(messages(), HasSubstr("  -----KRD*** ZOPEN ERROR:  No File Name Specified!"));

    // A quoted name loses its quotes before the open.
    ZOPEN(t, "\"" + path("q.db") + "\"", status);
    EXPECT_EQ(status, 0);
    ZCLOSE(t);
    // Quotes also turn off name completion: "q.db" is created as given, although the unquoted
    // "data.db" above became "data.db.krd".
    EXPECT_TRUE(std::filesystem::exists(path("q.db")));
}

TEST_F(Zopen, FilesThatAreNotKrdFilesAreLeftAlone) {
    KRDSET.MLEVEL = 1;
    // One file is longer than a 512-byte record and not a multiple of four bytes; the other, with
    // 10 bytes, is too short to hold a root at all.
    const std::string big(1001, 'x');
    const std::string small = "notes text";
    write_bytes(path("big.krd"), big);
    write_bytes(path("notes.txt"), small);
    for (const auto& [name, content] : {std::pair{"big.krd", big}, std::pair{"notes.txt", small}}) {
        Table t{};
        // The table claims to be open beforehand, so the check shows that a refused open takes the
        // mark away. ZCLOSE relies on that to leave the file alone.
        t[IFL_OPEN - 1] = 6;
        int32_t status = 0;
        ZOPEN(t, path(name), status);
        EXPECT_EQ(status, kOpenNotKrd) << name;
        EXPECT_EQ(t[IFL_STATUS - 1], kOpenNotKrd);
        EXPECT_NE(t[IFL_OPEN - 1], 6);
        EXPECT_EQ(bytes_of(path(name)), content) << name;
        ZCLOSE(t);  // not open: does nothing
        EXPECT_EQ(bytes_of(path(name)), content) << name;
    }
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr("\n ----KRD---ZOPEN;  ERROR:  Existing file is not a KRD File\n"
                             " Unable to open file, Name: " + path("notes.txt") + "\n"));

    // An empty file is built.
    write_bytes(path("empty.krd"), "");
    Table t{};
    int32_t status = -99;
    ZOPEN(t, path("empty.krd"), status);
    EXPECT_EQ(status, 0);
    ZCLOSE(t);
    EXPECT_EQ(bytes_of(path("empty.krd")).size(), 51u * 512);
}

TEST_F(Zopen, DamagedOrForeignRootsAreRefused) {
    make_krd(path("base.krd"));
    const std::vector<int32_t> good = words_of(path("base.krd"));
    struct Case {
        std::string_view what;
        int word;
        int32_t value;
        int32_t status;
        std::string_view report;
    };
    // Each case breaks one root word. Several values lie just past a limit: 8193 hash codes
    // against 8192, a bin size of 128 against 127, and a size of 2000 below the first bin at 2287.
    const std::array<Case, 8> cases{{
        {"version 7", 5, text_word("7-VE"), kOpenVersion, " The File Specified is Version 7-VE"},
        {"negative size", 6, -5, kOpenReadOnlyNew, " ----KRD---ZOPEN;  ERROR:  Invalid file size"},
        {"table kind", 16, 3, kOpenNotKrd, "Existing file is not a KRD File"},
        {"no hash codes", 15, 0, kOpenNotKrd, "Existing file is not a KRD File"},
        {"too many hash codes", 15, 8193, kOpenNotKrd, "Existing file is not a KRD File"},
        {"bin size", 19, 128, kOpenNotKrd, "Existing file is not a KRD File"},
        {"no bins per block", 17, 0, kOpenNotKrd, "Existing file is not a KRD File"},
        {"size before first bin", 6, 2000, kOpenNotKrd, "Existing file is not a KRD File"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the undamaged words, so only one fault is present at a time.
        std::vector<int32_t> w = good;
        w[at(1, c.word)] = c.value;
        write_words(path("bad.krd"), w);
        const std::string before = bytes_of(path("bad.krd"));
        Table t{};
        int32_t status = 0;
        ZOPEN(t, path("bad.krd"), status);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(t[IFL_OPEN - 1], 6);
        EXPECT_EQ(bytes_of(path("bad.krd")), before);
        EXPECT_THAT(messages(), HasSubstr(c.report));
    }
    EXPECT_THAT(messages(), HasSubstr("\n\n\n ***** KRD: Incompatiable KRD Software Versions *****\n"
                                      " The File Specified is Version 7-VE\n"
                                      " This Software is Version 6-VE\n"
                                      " These Versions are Incompatiable - Please Update Your KRD File, or this "
                                      "Program\n\n\n"));

    // No identifier but a version of this form: another version's file.
    std::vector<int32_t> w = good;
    w[at(1, 1)] = text_word("ABCD");
    write_words(path("bad.krd"), w);
    Table t{};
    int32_t status = 0;
    ZOPEN(t, path("bad.krd"), status);
    EXPECT_EQ(status, kOpenVersion);
}

// Every integer word of a file written on a machine of the other byte order
// is stored reversed; texts keep their characters in order.
TEST_F(Zopen, FileOfTheOtherByteOrder) {
    make_krd(path("swap.krd"));
    std::vector<int32_t> w = words_of(path("swap.krd"));
    // Kept for the last check: with the clock fixed, a file built later must equal this one word
    // for word.
    const std::vector<int32_t> native = w;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto word = static_cast<int>(i % 128 + 1);
        // Texts sit only in the root record: word 1 (identifier), word 5 (version) and words 8 to
        // 13 (dates and time). The same word numbers in later records are integers and are
        // reversed.
        const bool text = i < 128 && (word == 1 || word == 5 || (word >= 8 && word <= 13));
        if (!text) w[i] = reversed(w[i]);
    }
    write_words(path("swap.krd"), w);

    Table t{};
    int32_t status = -99;
    ZOPEN(t, path("swap.krd"), status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(t[IFL_SWAP - 1], 1);
    EXPECT_EQ(t[IFL_DPSWAP - 1], 1);
    EXPECT_EQ(t[ifl_root_word(ROOT_FSIZE) - 1], 6351);
    std::array<char, 8> text{};
    int32_t number = 0;
    ZINQIR(t, "SWAP", text, number);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(std::string_view(text.data(), 8), "ON      ");
    ZINQIR(t, "FDATE", text, number);
    EXPECT_EQ(std::string_view(text.data(), 8), "02SEP12 ");
    ZINQIR(t, "NREC", text, number);
    EXPECT_EQ(number, 0);

    // A word written goes to the file reversed.
    ZMULTU(t, true, true);
    std::array<int32_t, 1> value{0x01020304};
    // Address 2287 is word 1 of record 19, since (2287 - 1) / 127 = 18 records lie before it; the
    // file is checked at that place below.
    ASSERT_EQ(ZPTREC(t, value, 1, 2287, false), 0);
    ZMULTU(t, false, true);
    ZCLOSE(t);
    w = words_of(path("swap.krd"));
    EXPECT_EQ(w[at(19, 1)], reversed(0x01020304));
    EXPECT_EQ(w[at(1, 16)], reversed(1));
    EXPECT_EQ(w[at(1, 1)], text_word("ZKRD"));
    EXPECT_EQ(w[at(1, 10)], text_word("02SE"));  // last-write stamp in file order

    // Still swapped when opened again; a new file afterwards is native.
    ZOPEN(t, path("swap.krd"), status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(t[IFL_SWAP - 1], 1);
    ASSERT_EQ(ZGTREC(t, value, 1, 2287, false), 0);
    EXPECT_EQ(value[0], 0x01020304);
    ZCLOSE(t);
    make_krd(path("after.krd"));
    EXPECT_EQ(words_of(path("after.krd")), native);
}

}  // namespace
