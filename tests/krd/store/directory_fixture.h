// Test helpers for the directory routines: new KRD files of a chosen size
// class, records written the way the record interface writes them, and the
// words of the file as they lie on disk.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/plist.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "krd/store/zopen.h"
#include "message_capture.h"
#include "support/fixtext.h"
#include "temp_dir.h"

namespace dirtest {

using Table = std::array<int32_t, IFL_CALLER_SIZE>;

// The word of 4 characters as stored by this machine.
inline int32_t text_word(std::string_view four) {
    std::array<char, 4> c{' ', ' ', ' ', ' '};
    std::copy_n(four.begin(), std::min<std::size_t>(4, four.size()), c.begin());
    int32_t w = 0;
    std::memcpy(&w, c.data(), 4);
    return w;
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("krddir");
        ASSERT_FALSE(dir_.empty());
        krd_init_once();
        saved_ = KRDSET;
        capture_ = std::make_unique<KrdMessageCapture>(2, 43);
        KRDSET.abort_on_error = false;
        KRDSET.first_error = 0;
        KRDBUF.refusals = 0;
        krd_updates_reset();
    }
    void TearDown() override {
        for (auto& t : tables_) ZCLOSE(*t);
        capture_.reset();
        KRDSET = saved_;
        krd_updates_reset();
        std::filesystem::remove_all(dir_);
    }

    std::string file_name(std::string_view name) const { return (dir_ / name).string(); }

    // Runs body in a child process; its exit status (-1 when it did not exit).
    static int in_child(const std::function<int()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        int st = 0;
        if (pid < 0 || ::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }

    // Starts body in a child process that runs as the program does: errors
    // stop it (exit status 1 after the report), its console goes nowhere and
    // the library's messages go to the file `messages` (through `unit`, at
    // `level`). Returns the child's id.
    pid_t start_as_program(const std::string& messages, int unit, int level, const std::function<int()>& body) {
        unit_flush_all();  // the child must not inherit pending output
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        capture_.reset();
        if (unit_open(unit, messages, UnitStatus::Unknown) != 0) ::_exit(90);
        KRDSET.MUNIT = unit;
        KRDSET.MLEVEL = level;
        KRDSET.abort_on_error = true;
        const int code = body();
        unit_close(unit);
        ::_exit(code);
    }
    // The exit status of a child (-1 when it did not exit).
    static int exit_status(pid_t pid) {
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }

    // Moves the test's (still empty) directory into memory when the system
    // has /dev/shm: a run of several processes then exercises the store's
    // coordination, not the disk's flushes.
    void use_memory_directory() {
        if (!std::filesystem::is_directory("/dev/shm")) return;
        std::string pattern = "/dev/shm/krdtestXXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        std::filesystem::remove_all(dir_);
        dir_ = pattern;
    }

    // A table of the fixture's, open on the file (created when new, of the
    // size class; stable: KTABLE 2).
    Table& open(std::string_view name, int size_class = 1, bool stable = false) {
        tables_.push_back(std::make_unique<Table>());
        Table& t = *tables_.back();
        reopen(t, name, size_class, stable);
        return t;
    }
    void reopen(Table& t, std::string_view name, int size_class = 0, bool stable = false) {
        t.fill(0);
        if (size_class > 0) ZSET("HSIZ", "", size_class);
        if (stable) ZSET("TABL", "STABLE", 0);
        int32_t status = 0;
        ZOPEN(t, file_name(name), status);
        EXPECT_EQ(status, 0) << name;
    }
    static void close(Table& t) { ZCLOSE(t); }

    // Makes a new empty file of the size class whose words are stored in the
    // other byte order (texts of the root section keep their characters in
    // order), and opens it.
    Table& open_swapped(std::string_view name, int size_class = 1) {
        Table& t = open(name, size_class);
        close(t);
        const std::string file = file_name(std::string(name) + ".krd");
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        std::vector<int32_t> w(static_cast<std::size_t>(size / 4));
        EXPECT_EQ(::pread(fd, w.data(), static_cast<std::size_t>(size), 0), size);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const auto word = static_cast<int>(i % 128 + 1);
            const bool text = i < 128 && (word == 1 || word == 5 || (word >= 8 && word <= 13));
            if (!text) w[i] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w[i])));
        }
        EXPECT_EQ(::pwrite(fd, w.data(), static_cast<std::size_t>(size), 0), size);
        ::close(fd);
        reopen(t, name);
        EXPECT_EQ(t[IFL_SWAP - 1], 1);
        return t;
    }

    // Writes a record as the record interface does: lookup and directory
    // write inside one update, then the data words (value k + base).
    static bool write(Table& t, std::string_view path, int32_t ndata, int32_t nuhead = 0, int32_t base = 0) {
        FixedText<400> text(path);
        int32_t npath = static_cast<int32_t>(path.size());
        ZMULTU(t, true, true);
        int32_t nuhead_old = 0;
        int32_t ndata_old = 0;
        bool found = false;
        ZCHECK(t, text.span(), npath, nuhead_old, ndata_old, found);
        if (found) ZOWRIT(t, text.view(), npath, 0, 0, nuhead, ndata);
        else ZNWRIT(t, text.view(), npath, 0, 0, nuhead, ndata);
        if (ifl(t, IFL_STATUS) == 0) {
            const int32_t npw = KRDWRK.NPW;
            std::vector<int32_t> data(static_cast<std::size_t>(std::max(ndata, 1)));
            for (int32_t k = 0; k < ndata; ++k) data[static_cast<std::size_t>(k)] = base + k + 1;
            ZPTREC(t, data, ndata, krd_info_word(npw + INF_DATADR), false);
        }
        ZMULTU(t, false, true);
        return found;
    }

    // Lookup outside an update.
    static bool find(Table& t, std::string_view path, int32_t* ndata = nullptr) {
        FixedText<400> text(path);
        int32_t npath = static_cast<int32_t>(path.size());
        int32_t nuhead = 0;
        int32_t n = 0;
        bool found = false;
        ZCHECK(t, text.span(), npath, nuhead, n, found);
        if (ndata != nullptr) *ndata = n;
        return found;
    }

    static bool remove(Table& t, std::string_view path) {
        bool found = false;
        ZDELET(t, path, static_cast<int32_t>(path.size()), found);
        return found;
    }

    // Every pathname a listing with the instruction returns, and its last status.
    static std::vector<std::string> list(Table& t, std::string_view instruction, int32_t* last_status = nullptr) {
        std::vector<std::string> out;
        int32_t address = 0;
        FixedText<400> path;
        int32_t npath = 0;
        int32_t status = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            ZPLIST(t, instruction, address, path.span(), npath, status);
            if (status != 0) break;
            out.emplace_back(path.view().substr(0, static_cast<std::size_t>(npath)));
        }
        if (last_status != nullptr) *last_status = status;
        return out;
    }

    // Word `address` of the file (opened under `name`) as it lies on disk.
    int32_t disk_word(std::string_view name, int32_t address) const {
        const int fd = ::open((file_name(name) + ".krd").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const int32_t record = (address - 1) / KRECL;
        const int32_t word = address - 1 - record * KRECL;
        int32_t value = 0;
        EXPECT_EQ(::pread(fd, &value, 4, off_t{record} * KRECB + off_t{word} * 4), 4);
        ::close(fd);
        return value;
    }
    void poke_word(std::string_view name, int32_t address, int32_t value) const {
        const int fd = ::open((file_name(name) + ".krd").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int32_t record = (address - 1) / KRECL;
        const int32_t word = address - 1 - record * KRECL;
        ASSERT_EQ(::pwrite(fd, &value, 4, off_t{record} * KRECB + off_t{word} * 4), 4) << std::strerror(errno);
        ::close(fd);
    }

    std::vector<std::string> messages() { return capture_->lines(); }
    static bool any_line_has(const std::vector<std::string>& lines, std::string_view text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path dir_;
    KrdSettings saved_;
    std::unique_ptr<KrdMessageCapture> capture_;
    std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace dirtest
