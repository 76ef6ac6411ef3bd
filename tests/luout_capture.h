// Test fixture base that sends LUOUT to an in-memory unit and gives back the
// lines written to it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/iounit.h"
#include "support/units.h"
#include "unit_lines.h"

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
    static std::vector<std::string> output() { return take_unit_lines(kCaptureUnit); }

private:
    int32_t saved_luout_ = 6;
};
