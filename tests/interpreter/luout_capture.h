// Test fixture base that sends LUOUT to an in-memory unit and gives back the
// lines written to it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/iounit.h"
#include "support/units.h"

class LuoutCapture : public ::testing::Test {
protected:
    static constexpr int kCaptureUnit = 61;

    void SetUp() override {
        saved_luout_ = LUOUT;
        ASSERT_EQ(unit_open_memory(kCaptureUnit), 0);
        LUOUT = kCaptureUnit;
    }
    void TearDown() override {
        LUOUT = saved_luout_;
        unit_close(kCaptureUnit);
    }

    // The lines written to LUOUT since the last call.
    static std::vector<std::string> output() {
        std::vector<std::string> lines;
        unit_rewind(kCaptureUnit);
        std::string line;
        while (unit_read_line(kCaptureUnit, line) == 0) lines.push_back(line);
        unit_close(kCaptureUnit);
        unit_open_memory(kCaptureUnit);
        return lines;
    }

private:
    int32_t saved_luout_ = 6;
};
