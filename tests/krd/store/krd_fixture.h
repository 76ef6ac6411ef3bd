// Test helpers for the KRD store: a temporary directory, library messages
// captured on a unit of their own, and IFLTAB tables over plain files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/physio.h"
#include "krd/store/update.h"
#include "support/units.h"
#include "temp_dir.h"

namespace krdtest {

constexpr int kMsgUnit = 77;

class KrdFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("krdtest");
        ASSERT_FALSE(dir_.empty());
        krd_init_once();
        msg_path_ = dir_ / "messages.txt";
        ASSERT_EQ(unit_open(kMsgUnit, msg_path_.string(), UnitStatus::Unknown), 0);
        saved_ = KRDSET;
        KRDSET.MUNIT = kMsgUnit;
        KRDSET.MLEVEL = 4;
        KRDSET.abort_on_error = false;
        KRDSET.first_error = 0;
        krd_buffers_reset();
        krd_updates_reset();
        KRDBUF.refusals = 0;
    }
    void TearDown() override {
        for (int fd : fds_) ::close(fd);
        KRDSET = saved_;
        unit_close(kMsgUnit);
        std::filesystem::remove_all(dir_);
    }

    // Everything the library wrote to its message unit so far.
    std::string messages() {
        unit_flush(kMsgUnit);
        std::ifstream in(msg_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A file of the given records (127 words each, 512 bytes apart) plus
    // `tail` extra bytes, open read-write; returns its descriptor.
    int make_file(const std::string& name, const std::vector<std::array<int32_t, KRECL>>& records,
                  int tail_bytes = 0, int32_t tail_value = 0) {
        const int fd = ::open((dir_ / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        off_t off = 0;
        for (const auto& r : records) {
            std::array<int32_t, 128> rec{};
            std::copy(r.begin(), r.end(), rec.begin());
            EXPECT_EQ(::pwrite(fd, rec.data(), 512, off), 512);
            off += 512;
        }
        if (tail_bytes > 0) {
            std::vector<int32_t> tail((static_cast<std::size_t>(tail_bytes) + 3) / 4, tail_value);
            EXPECT_EQ(::pwrite(fd, tail.data(), static_cast<std::size_t>(tail_bytes), off), tail_bytes);
        }
        return fd;
    }

    // The 127 words of record r as stored in the file (raw, not swapped).
    static std::array<int32_t, KRECL> stored(int fd, int32_t r) {
        std::array<int32_t, KRECL> w{};
        EXPECT_EQ(::pread(fd, w.data(), KRECC, (r - 1) * off_t{512}), KRECC);
        return w;
    }

    // An open table for a file: keys set, handle, unit, file size (root word
    // 6), MXREC and the never-written start as the open would leave them.
    static std::array<int32_t, IFL_CALLER_SIZE> table(int fd, int32_t fsize, int32_t unit = 71) {
        std::array<int32_t, IFL_CALLER_SIZE> t{};
        t[IFL_OPEN - 1] = IFL_OPEN_MARK;
        t[IFL_KEY1 - 1] = NKEY;
        t[IFL_KEY2 - 1] = NKEY;
        t[IFL_KEY3 - 1] = NKEY;
        t[IFL_UNIT - 1] = unit;
        t[IFL_HANDLE - 1] = fd;
        t[ifl_root_word(ROOT_FSIZE) - 1] = fsize;
        t[IFL_MXREC - 1] = fsize > 0 ? (fsize - 2) / KRECL + 1 : 0;
        t[IFL_NEVERW - 1] = fsize;
        return t;
    }

    static std::array<int32_t, KRECL> filled(int32_t base) {
        std::array<int32_t, KRECL> r{};
        for (int i = 0; i < KRECL; ++i) r[static_cast<std::size_t>(i)] = base + i + 1;
        return r;
    }

    std::filesystem::path dir_;
    std::filesystem::path msg_path_;
    std::vector<int> fds_;
    KrdSettings saved_;
};

}  // namespace krdtest
