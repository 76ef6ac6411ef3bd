#include "krd/store/physio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krd_fixture.h"
#include "support/faultseam.h"

using ::testing::HasSubstr;

namespace {

class Physio : public krdtest::KrdFixture {
protected:
    void TearDown() override {
        krd_memory_reset();
        KrdFixture::TearDown();
    }

    // A file of records whose first words are 1, 1001, 2001, ..., read
    // through the kept records and changed behind the store's back.
    struct KeptFile {
        int fd;
        int32_t read(int32_t r) const {
            std::array<int32_t, KRECL> w{};
            int32_t status = 9;
            krd_read_record(fd, r, w, KRECL, 0, status);
            EXPECT_EQ(status, 0);
            return w[0];
        }
        void poke(int32_t r, int32_t value) const {
            ASSERT_EQ(::pwrite(fd, &value, 4, (r - 1) * off_t{512}), 4);
        }
    };
    KeptFile kept_file(const std::string& name, int32_t count) {
        std::vector<std::array<int32_t, KRECL>> records;
        for (int32_t r = 0; r < count; ++r) records.push_back(filled(1000 * r));
        return {make_file(name, records)};
    }
};

TEST(Addresses, RecordAndWord) {
    struct Case {
        int32_t address, record, word;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{127, 1, 127}, Case{128, 2, 1}, Case{255, 3, 1},
                          Case{2147483647, 16909321, 7}}) {
        int32_t r = 0;
        int32_t w = 0;
        ZAD2RC(c.address, r, w);
        EXPECT_EQ(r, c.record) << c.address;
        EXPECT_EQ(w, c.word) << c.address;
        int32_t a = 0;
        ZRC2AD(a, c.record, c.word);
        EXPECT_EQ(a, c.address);
    }
}

TEST(WordOrder, ByteReversalAndDoubleWords) {
    int32_t out = 0;
    ZBYTRV(0x01020304, out);
    EXPECT_EQ(out, 0x04030201);

    std::array<int32_t, 5> w{1, 2, 3, 4, 5};
    ZDPXCH(w, 4);
    EXPECT_EQ(w, (std::array<int32_t, 5>{2, 1, 4, 3, 5}));
    ZDPXCH(w, 0);
    EXPECT_EQ(w, (std::array<int32_t, 5>{2, 1, 4, 3, 5}));
    // An odd count exchanges whole pairs only: the word past the count stays.
    ZDPXCH(w, 3);
    EXPECT_EQ(w, (std::array<int32_t, 5>{1, 2, 4, 3, 5}));
    std::array<int32_t, 3> small{1, 2, 3};
    ZDPXCH(small, 4);  // never past the array
    EXPECT_EQ(small, (std::array<int32_t, 3>{2, 1, 3}));
}

TEST_F(Physio, DiskRecords) {
    const int fd = make_file("p.krd", {filled(0), filled(127)});
    std::array<int32_t, KRECL> buf{};
    int32_t status = 1;
    ZPHRD(fd, 2, buf, KRECL, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(buf[0], 128);

    // Record 3 of a 1024-byte file: short read, words zero, error noted.
    buf.fill(7);
    KRDSET.first_error = 0;
    ZPHRD(fd, 3, buf, KRECL, 0, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(buf, (std::array<int32_t, KRECL>{}));
    EXPECT_NE(KRDSET.first_error_text, "");

    // Swapped: stored bytes 00 00 00 01 read as the word 1, and go back as
    // they were.
    std::array<unsigned char, 4> bytes{0, 0, 0, 1};
    ASSERT_EQ(::pwrite(fd, bytes.data(), 4, 0), 4);
    ZPHRD(fd, 1, buf, KRECL, 1, status);
    EXPECT_EQ(buf[0], 1);
    ZPHWR(fd, 1, buf, KRECL, 1, status);
    EXPECT_EQ(status, 0);
    std::array<unsigned char, 4> back{};
    ASSERT_EQ(::pread(fd, back.data(), 4, 0), 4);
    EXPECT_EQ(back, bytes);

    // A write sends 512 bytes: record 5 makes the file 2560 bytes long.
    ZPHWR(fd, 5, buf, KRECL, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 2560);

    ZPHWR(-1, 1, buf, KRECL, 0, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(messages(), HasSubstr(" ********* KRD ******** ERROR DURING WRITE\n"
                                      " Unit:    -1  Number requested:   512  Number written:     0\n"));

    ZFLSHD(fd, status);
    EXPECT_EQ(status, 0);
    ZFLSHD(-1, status);
    EXPECT_EQ(status, -1);
}

// Reads served from records brought in ahead give exactly what a direct read
// gives: words, status, zeros past a short end, in either byte order and
// in any order of records (forward runs widen the transfers, jumps start
// new ones).
TEST_F(Physio, KeptReadsMatchDirectReads) {
    std::vector<std::array<int32_t, KRECL>> records;
    for (int32_t r = 0; r < 150; ++r) records.push_back(filled(1000 * r));
    const int fd = make_file("k.krd", records, 200, 77);  // record 151 is short
    std::vector<int32_t> order;
    for (int32_t r = 1; r <= 153; ++r) order.push_back(r);
    for (int32_t r = 153; r >= 1; r -= 7) order.push_back(r);
    for (int32_t r : {40, 3, 90, 151, 2, 149, 150, 152, 1, 64, 65, 128}) order.push_back(r);
    for (int32_t swap : {0, 1}) {
        krd_kept_records_reset();
        for (int32_t r : order) {
            std::array<int32_t, KRECL> direct{};
            std::array<int32_t, KRECL> kept{};
            kept.fill(-5);
            int32_t direct_status = 9;
            int32_t kept_status = 9;
            ZPHRD(fd, r, direct, KRECL, swap, direct_status);
            krd_read_record(fd, r, kept, KRECL, swap, kept_status);
            ASSERT_EQ(kept_status, direct_status) << "record " << r << " swap " << swap;
            ASSERT_EQ(kept, direct) << "record " << r << " swap " << swap;
        }
    }
    // Fewer words asked for than a record holds.
    std::array<int32_t, 10> part{};
    int32_t status = 9;
    krd_read_record(fd, 7, part, 10, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(part[9], 6000 + 10);
}

// Two walks through a file in file order, one record of each in turn (the
// bins and the data of a series' blocks, say): each widens its reads as if
// it were alone, 8, 16, 32, 64 and then 128 records, instead of starting
// again at 8 records whenever the other one reads.
TEST_F(Physio, InterleavedForwardWalksEachWidenTheirReads) {
    const KeptFile file = kept_file("walks.krd", 400);
    krd_kept_records_reset();
    set_file_fault(FileCall::kRead, 0, FileFault::kNone);  // counts from here
    for (int32_t k = 0; k < 128; ++k)
        for (const int32_t first : {1, 200}) ASSERT_EQ(file.read(first + k), 1000 * (first + k - 1) + 1);
    EXPECT_EQ(file_calls_counted(FileCall::kRead), 2 * 5);  // 8 + 16 + 32 + 64 + 128 records each
}

// A read that continues a stream leaves the run it continues in place: a
// walk's streams interleave in the file (a block's information, its data, the
// next block's), and a later read of one falls in the run another brought in.
TEST_F(Physio, AContinuedRunStaysKept) {
    const KeptFile file = kept_file("continued.krd", 40);
    krd_kept_records_reset();
    set_file_fault(FileCall::kRead, 0, FileFault::kNone);  // counts from here
    for (int32_t r = 1; r <= 9; ++r) file.read(r);  // records 1-8, then 9-24
    ASSERT_EQ(file_calls_counted(FileCall::kRead), 2);
    EXPECT_EQ(file.read(3), 2001);
    EXPECT_EQ(file.read(20), 19001);
    EXPECT_EQ(file_calls_counted(FileCall::kRead), 2);
}

// A kept record is served until it is dropped; this process's writes update
// it, a failed write and the drop for the file make the next read go to the
// file, and every record served shows in the transfer trace.
TEST_F(Physio, KeptRecordsLastUntilDroppedAndFollowWrites) {
    const KeptFile file = kept_file("w.krd", 20);
    const int fd = file.fd;
    const auto read = [&file](int32_t r) { return file.read(r); };
    const auto poke = [&file](int32_t r, int32_t value) { file.poke(r, value); };
    ASSERT_EQ(read(2), 1001);  // brings in records 3 on
    poke(4, -4);
    EXPECT_EQ(read(4), 3001);  // served as it was when read

    std::array<int32_t, KRECL> mine = filled(50000);
    int32_t status = 9;
    ZPHWR(fd, 4, mine, KRECL, 0, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read(4), 50001);

    poke(5, -5);
    set_file_fault(FileCall::kWrite, 1, FileFault::kIoError);
    ZPHWR(fd, 6, mine, KRECL, 0, status);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    ASSERT_EQ(status, -1);
    EXPECT_EQ(read(5), -5);

    poke(7, -7);
    EXPECT_EQ(read(7), 6001);
    krd_forget_kept_records(fd + 1);  // another file's drop leaves these
    EXPECT_EQ(read(7), 6001);
    krd_forget_kept_records(fd);
    EXPECT_EQ(read(7), -7);

    KRDSET.MLEVEL = 10;
    for (int32_t r : {8, 9, 8}) read(r);
    KRDSET.MLEVEL = 4;
    const std::string m = messages();
    for (int32_t r : {8, 9}) {
        const std::string line = "  +++++KRD+++Debug: Physical  Read;  Unit" + std::string(5 - std::to_string(fd).size(), ' ') +
                                 std::to_string(fd) + "  Record       " + std::to_string(r) + "\n";
        EXPECT_THAT(m, HasSubstr(line));
    }
    int lines = 0;  // one for each record served, kept or not
    for (std::size_t at = m.find("Physical  Read"); at != std::string::npos; at = m.find("Physical  Read", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3);
}

// The root read again drops only its own kept copy: that read goes to the
// file for the one record, and the records after it stay kept. A whole
// record written just past a run joins it; one written elsewhere is not
// kept.
TEST_F(Physio, OneRecordDroppedAloneAndWrittenRecordsJoinTheirRun) {
    const KeptFile file = kept_file("one.krd", 30);
    const int fd = file.fd;
    const auto read = [&file](int32_t r) { return file.read(r); };
    const auto poke = [&file](int32_t r, int32_t value) { file.poke(r, value); };
    krd_kept_records_reset();
    ASSERT_EQ(read(1), 1);  // brings in records 2 to 8
    for (int32_t r = 1; r <= 9; ++r) poke(r, -r);

    krd_forget_kept_record(fd, 1);
    const int64_t reads = KRDPHY.file_reads;
    const int64_t bytes = KRDPHY.bytes_read;
    EXPECT_EQ(read(1), -1);
    for (int32_t r = 2; r <= 8; ++r) EXPECT_EQ(read(r), 1000 * (r - 1) + 1) << r;
    EXPECT_EQ(KRDPHY.file_reads - reads, 1);
    EXPECT_EQ(KRDPHY.bytes_read - bytes, KRECB);

    std::array<int32_t, KRECL> mine = filled(70000);
    int32_t status = 9;
    for (int32_t r : {9, 20}) {
        ZPHWR(fd, r, mine, KRECL, 0, status);
        ASSERT_EQ(status, 0);
        poke(r, -r);
    }
    EXPECT_EQ(read(9), 70001);
    EXPECT_EQ(read(20), -20);
}

TEST_F(Physio, MemoryRecords) {
    std::array<int32_t, KRECL> buf = filled(0);
    int32_t status = 1;
    ZMMWR(3, 1, buf, KRECL, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(krd_memory_size(3), 100000);

    std::array<int32_t, KRECL> back{};
    ZMMRD(3, 1, back, KRECL, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back, buf);

    // A record not wholly inside the area is refused, nothing copied.
    back.fill(0);
    ZMMRD(3, 196, back, KRECL, status);  // starts at 99840, ends past 100000
    EXPECT_EQ(status, -1);
    EXPECT_EQ(back, (std::array<int32_t, KRECL>{}));
    EXPECT_THAT(messages(), HasSubstr("  **** Invalid memory location, record:         196\n"));
    ZMMRD(0, 1, back, KRECL, status);
    EXPECT_EQ(status, -1);
    ZMMWR(11, 1, buf, KRECL, status);
    EXPECT_EQ(status, -1);

    // Growth repeats until the record fits; past 50,000,000 bytes it is
    // 5,000,000 a time.
    ZMMWR(4, 1000, buf, KRECL, status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(krd_memory_size(4), 999 * 512 + 508);
    reallocatememc(5, 50000000, status);
    ASSERT_EQ(status, 0);
    ZMMWR(5, 50000000 / 512 + 1, buf, KRECL, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(krd_memory_size(5), 55000000);
}

}  // namespace
