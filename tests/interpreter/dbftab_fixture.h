// Test set-up for the open-file table and pathname specs: a fresh temporary
// working directory, LUOUT captured, an empty file table, and command lines
// split as the command loop splits them.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "interpreter/cmdline.h"
#include "interpreter/pathsp.h"
#include "krd/kinds/catfmt.h"
#include "krd/kinds/paired.h"
#include "krd/store/krdlib.h"
#include "luout_capture.h"
#include "state/dbftab.h"
#include "support/iounit.h"
#include "support/tokenizer.h"
#include "temp_dir.h"

class KrdFilesTest : public LuoutCapture {
protected:
    void SetUp() override {
        LuoutCapture::SetUp();
        dir_ = make_temp_dir("dbftab");
        ASSERT_FALSE(dir_.empty());
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        DBFTAB = OpenKrdFiles{};
        PSPART = PathParse{};
        CMDLIN = CommandLine{};
        TOKINI(0, "", 0, 0, CMDLIN.DELTAB);
        TOKINI(kTokDelimiter, ",", 1, 1, CMDLIN.DELTAB);
    }
    void TearDown() override {
        close_all_krd_files();
        DBFTAB = OpenKrdFiles{};
        std::filesystem::current_path(saved_cwd_);
        std::filesystem::remove_all(dir_);
        LuoutCapture::TearDown();
    }

    // Splits the line as the command loop does.
    static void command(std::string_view line) {
        CMDLIN.CLINE = line;
        split_command_line();
    }
    // "OPEN" of the line's file name; its status.
    static int open(std::string_view name) {
        command("OPEN " + std::string(name));
        int status = 0;
        open_krd_command(status);
        return status;
    }
    static std::string slot_name(int k) { return std::string(DBFTAB.DBFNAM[static_cast<std::size_t>(k - 1)].trimmed()); }
    static bool slot_is_open(int k) { return DBFTAB.ifltab(k)[0] == IFL_OPEN_MARK; }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }

    // Stores a small paired-data record under the pathname in the current
    // file, with the given record tag.
    static void store_record(std::string_view path, std::string_view tag) {
        ZSET("TAG", tag, 0);
        const std::array<float, 4> values{1, 2, 10, 20};
        std::array<int32_t, 1> uhead{};
        int32_t status = 0;
        ZSPDSP(DBFTAB.current(), path, 2, 1, 1, "FEET", "STAGE", "CFS", "FLOW", values, {}, false, uhead, 0, 0,
               status);
        ASSERT_EQ(status, 0) << path;
    }

    std::string dir_;
    std::filesystem::path saved_cwd_;
};

// KrdFilesTest whose KRD library messages go to the captured LUOUT, for the
// making of catalogs.
class KrdCatalogTest : public KrdFilesTest {
protected:
    void SetUp() override {
        KrdFilesTest::SetUp();
        saved_unit_ = KRDSET.MUNIT;
        KRDSET.MUNIT = kCaptureUnit;
    }
    void TearDown() override {
        KrdFilesTest::TearDown();
        KRDSET.MUNIT = saved_unit_;
    }

    // The first slot's catalog and its lock file closed, as at the first
    // catalog of a run: the next CATOPN opens them again.
    static void close_catalog() {
        unit_close(DBFTAB.CATUNT[0]);
        catalog_lock_close();
        DBFTAB.DBFW1[0] = 0;
        DBFTAB.DBFW2[0] = 0;
    }

    int32_t saved_unit_ = 0;
};
