#include "krd/store/buffers.h"
#include "krd/store/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "krd_fixture.h"
#include "support/packed.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Buffers : public krdtest::KrdFixture {};

// A file of three records whose word a holds a (address = value), with a
// file size of 3 whole records.
TEST_F(Buffers, ReadSpansRecordsAndChecksAddresses) {
    const int fd = make_file("a.krd", {filled(0), filled(127), filled(254)});
    auto t = table(fd, 382);

    std::array<int32_t, 3> out{};
    EXPECT_EQ(ZGTREC(t, out, 3, 126, false), 0);
    EXPECT_EQ(out, (std::array<int32_t, 3>{126, 127, 128}));

    // Up to 2000 words past the file size is allowed (served from the
    // buffers); one more is a bad address.
    std::array<int32_t, 1> one{};
    EXPECT_EQ(ZGTREC(t, one, 1, 300, false), 0);
    EXPECT_EQ(one[0], 300);
    EXPECT_EQ(ZGTREC(t, one, 0, 382 + 2000, false), 0);
    EXPECT_EQ(ZGTREC(t, one, 1, 382 + 2001, false), kErrBadAddress);
    EXPECT_EQ(t[IFL_STATUS - 1], kErrBadAddress);
    EXPECT_EQ(t[IFL_RDONLY - 1], 1);
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr(" ********** KRD ******** ERROR DURING READ"));
    EXPECT_THAT(m, HasSubstr(" ZGTREC, Invalid address:          2383,  File Size:           382"));
    EXPECT_THAT(m, HasSubstr(" Error Code   70,  occurring in function ZGTREC"));

    auto t2 = table(fd, 382);
    EXPECT_EQ(ZPTREC(t2, one, 1, 0, false), kErrBadAddress);
}

TEST_F(Buffers, ReadBeyondTheFileIsAReadErrorExceptAtTheLastRecord) {
    // Record 2 is cut short on disk: its first 10 words exist.
    const int fd = make_file("b.krd", {filled(0)}, 40, 5);
    auto t = table(fd, 137);
    ASSERT_EQ(t[IFL_MXREC - 1], 2);

    // Fill buffer 1 with another record first: a short read must not leave
    // its words behind.
    std::array<int32_t, KRECL> rec{};
    ASSERT_EQ(ZGTREC(t, rec, KRECL, 1, false), 0);
    ASSERT_EQ(ZGTREC(t, rec, KRECL, 128, false), 0);
    EXPECT_EQ(rec[0], 5);
    EXPECT_EQ(rec[9], 5);
    EXPECT_EQ(rec[10], 0);
    EXPECT_EQ(rec[126], 0);

    // Record 3 is neither on disk nor the last record: error 30.
    EXPECT_EQ(ZGTREC(t, rec, 1, 255, false), kErrRead);
    EXPECT_EQ(t[IFL_STATUS - 1], kErrRead);
    EXPECT_THAT(messages(), HasSubstr(" ZGTREC, ADDRESS:      255  RECORD:       3  STATUS:      -1       0"));

    // An empty new file reads record 1 as zeros.
    const int empty = make_file("e.krd", {});
    auto te = table(empty, 0);
    rec.fill(9);
    EXPECT_EQ(ZGTREC(te, rec, KRECL, 1, false), 0);
    EXPECT_EQ(rec, (std::array<int32_t, KRECL>{}));
}

TEST_F(Buffers, WriteReachesTheFileAtTheDump) {
    const int fd = make_file("c.krd", {filled(0), filled(127)});
    auto t = table(fd, 255);
    std::array<int32_t, 3> in{-1, -2, -3};
    ASSERT_EQ(ZPTREC(t, in, 3, 126, false), 0);
    EXPECT_EQ(stored(fd, 2)[0], 128);  // still only in the buffers
    ASSERT_EQ(ZBDUMP(t, 1), 0);
    EXPECT_EQ(stored(fd, 1)[124], 125);
    EXPECT_EQ(stored(fd, 1)[125], -1);
    EXPECT_EQ(stored(fd, 1)[126], -2);
    EXPECT_EQ(stored(fd, 2)[0], -3);
    EXPECT_EQ(stored(fd, 2)[1], 129);
    // The 4 bytes after a record's words are written as zeros.
    int32_t pad = -1;
    ASSERT_EQ(::pread(fd, &pad, 4, 508), 4);
    EXPECT_EQ(pad, 0);
    for (int i = 0; i < kKrdBuffers; ++i) EXPECT_EQ(KRDBUF.record[static_cast<std::size_t>(i)], -1);

    // The first write after the open stamps the root copy once.
    EXPECT_EQ(t[IFL_WRITTEN - 1], 1);
}

TEST_F(Buffers, FirstWriteStampsTheRootCopy) {
    const int fd = make_file("s.krd", {filled(0)});
    auto t = table(fd, 128);
    KRDSET.run_date = "02SEP12";
    KRDSET.run_time = "09:05:07";
    std::array<int32_t, 1> w{42};
    ASSERT_EQ(ZPTREC(t, w, 1, 100, false), 0);
    auto lw = std::span(t).subspan(ifl_root_word(ROOT_LWDATE) - 1, 4);
    std::array<char, 15> text{};
    text.fill(' ');
    PCKTXT(lw, 1, 7, std::span(text).first(7), 1);
    PCKTXT(lw, 9, 8, std::span(text).subspan(7), 1);
    EXPECT_EQ(std::string_view(text.data(), 15), "02SEP1209:05:07");
}

TEST_F(Buffers, FillModes) {
    const int fd = make_file("f.krd", {filled(0), filled(127), filled(254), filled(381)});
    auto t = table(fd, 509);
    std::array<int32_t, 1> w{254};
    ASSERT_EQ(ZPTREC(t, w, -1, 128, false), 0);
    EXPECT_EQ(w[0], 0);
    w[0] = 7;
    ASSERT_EQ(ZPTREC(t, w, -5, 10, false), 0);
    ASSERT_EQ(ZBDUMP(t, 1), 0);
    EXPECT_EQ(stored(fd, 2), (std::array<int32_t, KRECL>{}));
    EXPECT_EQ(stored(fd, 3), (std::array<int32_t, KRECL>{}));
    EXPECT_EQ(stored(fd, 4)[0], 382);
    const auto r1 = stored(fd, 1);
    EXPECT_EQ(r1[8], 9);
    for (int i = 9; i < 14; ++i) EXPECT_EQ(r1[static_cast<std::size_t>(i)], 7);
    EXPECT_EQ(r1[14], 15);
}

TEST_F(Buffers, NewRecordsAreZeroedNotRead) {
    // Records 2 and 3 hold old words on disk but lie in the never-written
    // part of the file (file size 128).
    const int fd = make_file("n.krd", {filled(0), filled(1000), filled(2000)});
    auto t = table(fd, 128);
    std::array<int32_t, KRECL> in{};
    in.fill(3);

    ASSERT_EQ(ZPTREC(t, in, 10, 128, false), 0);
    const auto& b = KRDBUF.words[static_cast<std::size_t>(KRDBUF.JBUFF - 1)];
    EXPECT_EQ(b[9], 3);
    EXPECT_EQ(b[10], KENDMK);  // word 11: the file ends here
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[126], 0);
    EXPECT_EQ(t[IFL_NEVERW - 1], 138);

    // With a file size beyond the span, no end marker.
    ASSERT_EQ(ZBDUMP(t, 1), 0);
    auto t2 = table(fd, 400);
    t2[IFL_NEVERW - 1] = 255;
    ASSERT_EQ(ZPTREC(t2, in, 5, 255, false), 0);
    const auto& b2 = KRDBUF.words[static_cast<std::size_t>(KRDBUF.JBUFF - 1)];
    EXPECT_EQ(b2[4], 3);
    EXPECT_EQ(b2[5], 0);
    EXPECT_EQ(b2[6], 0);
}

TEST_F(Buffers, SpanEndingARecordPreparesTheNextOne) {
    const int fd = make_file("p.krd", {filled(0)});
    auto t = table(fd, 128);
    std::array<int32_t, KRECL> in{};
    in.fill(4);
    ASSERT_EQ(ZPTREC(t, in, KRECL, 128, true), 0);  // all of record 2
    ASSERT_EQ(KRDBUF.JBUFF, 1);                      // the buffer of record 2, not 3
    ASSERT_EQ(KRDBUF.record[1], 3);
    EXPECT_EQ(KRDBUF.write[1], 1);
    EXPECT_EQ(KRDBUF.words[1][0], KENDMK);
    EXPECT_EQ(t[IFL_NEVERW - 1], 255);
    ASSERT_EQ(ZBDUMP(t, 1), 0);
    EXPECT_EQ(stored(fd, 2)[126], 4);
    EXPECT_EQ(stored(fd, 3)[0], KENDMK);
}

TEST_F(Buffers, BufferChoice) {
    std::vector<std::array<int32_t, KRECL>> recs;
    for (int r = 0; r < 8; ++r) recs.push_back(filled(127 * r));
    const int fd = make_file("k.krd", recs);
    auto t = table(fd, 8 * 127 + 1);
    std::array<int32_t, 1> w{};

    // Without the keep flag every read uses buffer 1.
    for (int32_t r = 1; r <= 7; ++r) {
        ASSERT_EQ(ZGTREC(t, w, 1, 127 * (r - 1) + 1, false), 0);
        EXPECT_EQ(KRDBUF.JBUFF, 1);
    }
    // Kept records fill buffers 1 to 6 in turn.
    for (int32_t r = 1; r <= 6; ++r) {
        ASSERT_EQ(ZGTREC(t, w, 1, 127 * (r - 1) + 1, true), 0);
        EXPECT_EQ(KRDBUF.JBUFF, r);
    }
    // A write with every buffer kept takes the first whose record is above
    // MXREC, without a dump.
    t[IFL_MXREC - 1] = 4;
    w[0] = 99;
    ASSERT_EQ(ZPTREC(t, w, 1, 127 * 7 + 1, false), 0);  // record 8
    EXPECT_EQ(KRDBUF.JBUFF, 5);
    EXPECT_EQ(KRDBUF.record[0], 1);
    // None above MXREC: buffer 6.
    t[IFL_MXREC - 1] = 100;
    ASSERT_EQ(ZPTREC(t, w, 1, 127 * 6 + 1, false), 0);  // record 7
    EXPECT_EQ(KRDBUF.JBUFF, 6);
    for (auto& s : KRDBUF.save) s = true;
    // A read with every buffer kept empties them all and uses buffer 1; the
    // buffers write nothing: their changes wait below them for a dump.
    ASSERT_EQ(ZGTREC(t, w, 1, 127 * 4 + 1, false), 0);  // record 5, not held
    EXPECT_EQ(KRDBUF.JBUFF, 1);
    EXPECT_NE(stored(fd, 8)[0], 99);
    ASSERT_EQ(ZBDUMP(t, 1), 0);
    EXPECT_EQ(stored(fd, 8)[0], 99);
    EXPECT_EQ(stored(fd, 7)[0], 99);
}

TEST_F(Buffers, DumpArguments) {
    const int fd = make_file("d.krd", {filled(0), filled(127)});
    auto t = table(fd, 255);
    std::array<int32_t, 1> w{5};
    ASSERT_EQ(ZPTREC(t, w, 1, 1, true), 0);
    ASSERT_EQ(ZPTREC(t, w, 1, 128, true), 0);
    ASSERT_EQ(KRDBUF.JBUFF, 2);
    // JMIN 2: everything written, buffer 1 keeps its record.
    ASSERT_EQ(ZBDUMP(t, 2), 0);
    EXPECT_EQ(KRDBUF.record[0], 1);
    EXPECT_EQ(KRDBUF.write[0], 0);
    EXPECT_EQ(KRDBUF.record[1], -1);
    EXPECT_EQ(stored(fd, 1)[0], 5);
    EXPECT_EQ(stored(fd, 2)[0], 5);
    // JMIN 7 is reported and works as 1.
    ASSERT_EQ(ZBDUMP(t, 7), 0);
    EXPECT_EQ(KRDBUF.record[0], -1);
    EXPECT_THAT(messages(), HasSubstr(" ZBDUMP:  Illegal Arguments"));
}

TEST_F(Buffers, ReadOnlyFileRefusesWrites) {
    const int fd = make_file("r.krd", {filled(0)});
    auto t = table(fd, 128);
    t[IFL_RDONLY - 1] = 1;
    std::array<int32_t, 1> w{77};
    for (int i = 1; i < 40; ++i) ASSERT_EQ(ZPTREC(t, w, 1, 5, false), kKrdRefused);
    EXPECT_THAT(messages(), HasSubstr("  -----KRD---ZPTREC;  Unit   71:  File has been Placed in a Read Access Only Mode"));
    EXPECT_THAT(messages(), Not(HasSubstr("Excess")));
    EXPECT_EQ(ZPTREC(t, w, 1, 5, false), kErrReadOnly);
    EXPECT_THAT(messages(), HasSubstr(" *** Excess Write with Read Only Errors ***"));
    EXPECT_EQ(t[IFL_STATUS - 1], kErrReadOnly);
    // Nothing was buffered, written or stamped.
    EXPECT_EQ(t[IFL_WRITTEN - 1], 0);
    EXPECT_EQ(t[IFL_NEVERW - 1], 128);
    ASSERT_EQ(ZBDUMP(t, 1), 0);
    EXPECT_EQ(stored(fd, 1)[4], 5);
}

TEST_F(Buffers, DirtyBufferKeepsItsFilesByteOrder) {
    const int fa = make_file("swapped.krd", {filled(0)});
    const int fb = make_file("plain.krd", {filled(0)});
    auto ta = table(fa, 128, 71);
    ta[IFL_SWAP - 1] = 1;
    auto tb = table(fb, 128, 72);
    std::array<int32_t, 1> w{0x01020304};
    ASSERT_EQ(ZPTREC(ta, w, 1, 3, true), 0);
    // Another file is served and dumps the buffers.
    std::array<int32_t, 1> r{};
    ASSERT_EQ(ZGTREC(tb, r, 1, 3, false), 0);
    ASSERT_EQ(ZBDUMP(tb, 1), 0);
    EXPECT_EQ(stored(fa, 1)[2], 0x04030201);
    EXPECT_EQ(stored(fb, 1)[2], 3);
    // Read back through the swapped file's table, the word is whole again.
    ASSERT_EQ(ZGTREC(ta, r, 1, 3, false), 0);
    EXPECT_EQ(r[0], 0x01020304);
}

TEST_F(Buffers, RootRereadSeesTheDiskUnlessChanged) {
    auto rec1 = filled(0);
    rec1[5] = 128;  // root word 6
    const int fd = make_file("root.krd", {rec1});
    auto t = table(fd, 128);
    std::array<int32_t, 1> w{};
    ASSERT_EQ(ZGTREC(t, w, 1, 2, false), 0);  // record 1 now buffered, clean
    auto changed = rec1;
    changed[1] = 555;
    ASSERT_EQ(::pwrite(fd, changed.data(), KRECC, 0), KRECC);
    ASSERT_EQ(ZRDPRM(t, false), 0);
    EXPECT_EQ(root(t, ROOT_NREC), 555);
    // A changed record 1 stays and is read from its buffer.
    w[0] = 777;
    ASSERT_EQ(ZPTREC(t, w, 1, 2, false), 0);
    ASSERT_EQ(ZRDPRM(t, false), 0);
    EXPECT_EQ(root(t, ROOT_NREC), 777);
}

struct CorruptCase {
    int word;
    const char* name;
};

class CorruptKey : public Buffers, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptKey, IsReportedAndTrapped) {
    const int fd = make_file("k.krd", {filled(0)});
    auto t = table(fd, 128);
    t[static_cast<std::size_t>(GetParam().word - 1)] = 0;
    std::array<int32_t, 1> w{};
    EXPECT_EQ(ZGTREC(t, w, 1, 1, false), kErrKey);
    EXPECT_EQ(t[IFL_STATUS - 1], kErrKey);
    EXPECT_EQ(t[IFL_RDONLY - 1], 1);
    t[IFL_STATUS - 1] = 0;
    t[IFL_RDONLY - 1] = 0;
    EXPECT_EQ(ZPTREC(t, w, 1, 1, false), kErrKey);
    EXPECT_EQ(t[IFL_WRITTEN - 1], 0);
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr(" ******** KRD: ERROR; IFLTAB HAS BECOME CORRUPT"));
    EXPECT_THAT(m, HasSubstr("  This is due to a program error (array Overwritten)"));
    EXPECT_THAT(m, HasSubstr("  This is due to a program error (array overwritten)"));
    EXPECT_THAT(m, HasSubstr("  KEYS 1, 3, 5 ="));
    EXPECT_THAT(m, HasSubstr("  KEYS 1, 2, 3 ="));
    EXPECT_THAT(m, HasSubstr(" Error Code   50,  occurring in function ZGTREC"));
    EXPECT_THAT(m, HasSubstr(" ----KRD:  File place in read access mode only."));
}

INSTANTIATE_TEST_SUITE_P(Keys, CorruptKey,
                         ::testing::Values(CorruptCase{IFL_KEY1, "key1"}, CorruptCase{IFL_KEY2, "key2"},
                                           CorruptCase{IFL_KEY3, "key3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Buffers, CorruptKeyStopsTheRunWhenErrorsAreNotTrapped) {
    const int fd = make_file("k.krd", {filled(0)});
    auto t = table(fd, 128);
    t[IFL_KEY2 - 1] = 1;
    KRDSET.last_path = "/A/B/C/D/E/F/";
    std::array<int32_t, 1> w{};
    messages();  // nothing pending on the unit when the child starts
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            KRDSET.abort_on_error = true;
            ZGTREC(t, w, 1, 1, false);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr(" UNIT =      71  NKEY =   13579  KEYS 1, 3, 5 =   13579       1   13579"));
    EXPECT_THAT(m, HasSubstr(" Error Code   50,  occurring in function ZGTREC"));
    EXPECT_THAT(m, HasSubstr(" Last Pathname Accessed: /A/B/C/D/E/F/\n"));
    EXPECT_THAT(m, Not(HasSubstr("read access mode only")));
}

TEST_F(Buffers, FailedDumpWriteMakesTheFileReadOnly) {
    const int fd = make_file("w.krd", {filled(0)});
    auto t = table(fd, 128);
    std::array<int32_t, 1> w{1};
    ASSERT_EQ(ZPTREC(t, w, 1, 1, false), 0);
    // The file's descriptor now refuses writes.
    const int ro = ::open((dir_ / "w.krd").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ro, 0);
    ASSERT_EQ(::dup2(ro, fd), fd);
    ::close(ro);
    EXPECT_EQ(ZBDUMP(t, 1), kErrWrite);
    EXPECT_EQ(t[IFL_OPEN - 1], IFL_OPEN_MARK);  // the table stays open
    EXPECT_EQ(t[IFL_RDONLY - 1], 1);
    EXPECT_EQ(t[IFL_STATUS - 1], kErrWrite);
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr(" ********* KRD ******** ERROR DURING WRITE"));
    EXPECT_THAT(m, HasSubstr(" ROUTINE ZBDUMP, UNIT, RECORD =      71       1  STATUS =      -1       0"));
    EXPECT_THAT(m, HasSubstr(" Error Code   40,  occurring in function ZBDUMP"));
}

}  // namespace
