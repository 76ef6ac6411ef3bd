// Shared set-up of the preprocessor tests: a fresh state, a temporary
// directory, the hand-over unit in memory and the output unit on a file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preprocessor/fkeys.h"
#include "preprocessor/macbuf.h"
#include "preprocessor/macctl.h"
#include "preprocessor/pcmd.h"
#include "preprocessor/pcmdline.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/pread.h"
#include "preprocessor/pview.h"
#include "preprocessor/rawline.h"
#include "support/syscmd.h"
#include "support/units.h"
#include "temp_dir.h"

class PreprocessorTest : public ::testing::Test {
protected:
    static constexpr int kScratch = 30;
    static constexpr int kKeys = 31;
    static constexpr int kMacros = 32;
    static constexpr int kLog = 34;
    static constexpr int kInput = 15;
    static constexpr int kOut = 16;

    void SetUp() override {
        dir_ = make_temp_dir("pread");
        ASSERT_FALSE(dir_.empty());
        for (const char* var : {"TEMP", "TMP"}) {
            const char* v = std::getenv(var);
            saved_env_.emplace_back(var, v == nullptr ? std::optional<std::string>{} : std::string(v));
            ::setenv(var, dir_.c_str(), 1);
        }
        PRDCOM = PreprocessorState{};
        RAWST = RawLineState{};
        FKTAB = FunctionKeys{};
        MACBUF = MacroBuffer{};
        LSTCMD = 0;
        PFLDTB = CommandFields{};
        PCMDST = CommandState{};
        MACCTL = MacroControl{};
        PVIEWST = ViewerState{};

        PreprocessorState& s = PRDCOM;
        s.FATTCH = true;
        s.IUSCR = kScratch;
        ASSERT_EQ(unit_open_memory(kScratch), 0);
        s.IUFUN = kKeys;
        s.NMFUN = path("keys");
        s.IUMAC = kMacros;
        s.NMMAC = path("macros");
        s.IULOG = kLog;
        s.NMLOG = path("log");
        s.IUOUT = kOut;
        ASSERT_EQ(unit_open(kOut, path("out"), UnitStatus::Unknown), 0);
        unit_ = kInput;
        system_texts().clear();
        system_status() = 0;
        saved_runner_ = set_system_runner(record_system_text);
    }

    void TearDown() override {
        set_system_runner(saved_runner_);
        for (int u : {kScratch, kKeys, kMacros, kLog, kInput, kOut}) unit_close(u);
        for (const auto& [var, value] : saved_env_) {
            if (value) {
                ::setenv(var.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(var.c_str());
            }
        }
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The input file of the run, opened on the input unit.
    void input(const std::string& text) {
        write_file("in", text);
        ASSERT_EQ(unit_open(kInput, path("in"), UnitStatus::Old), 0);
    }

    // The next line as the command loop gets it: PRDNXT, then one record of
    // the unit it names, whole; nullopt at the end of the input.
    std::optional<std::string> next() {
        PRDNXT(unit_);
        std::string rec;
        if (unit_read_line(unit_, rec) != 0) return std::nullopt;
        return rec;
    }

    // Every line up to the end of the input (at most 20).
    std::vector<std::string> all_lines() {
        std::vector<std::string> got;
        for (int i = 0; i < 20; ++i) {
            auto rec = next();
            if (!rec) break;
            got.push_back(*rec);
        }
        return got;
    }

    // Everything written to the preprocessor's output unit so far.
    std::string output() {
        unit_flush(kOut);
        return read_file("out");
    }

    // System commands are recorded, not run: their texts in order, and the
    // exit status every one of them gives.
    static std::vector<std::string>& system_texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static int32_t& system_status() {
        static int32_t status = 0;
        return status;
    }
    static int32_t record_system_text(std::string_view text) {
        system_texts().emplace_back(text);
        return system_status();
    }

    std::string dir_;
    int32_t unit_ = kInput;
    SystemRunner saved_runner_ = nullptr;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};
