// Captures the KRD library's messages: while an instance lives, messages go
// to an in-memory unit at the given message level.
#pragma once

#include <string>
#include <vector>

#include "krd/store/krdlib.h"
#include "support/units.h"
#include "unit_lines.h"

class KrdMessageCapture {
public:
    explicit KrdMessageCapture(int level, int unit = 41) : unit_(unit) {
        unit_open_memory(unit_);
        saved_unit_ = KRDSET.MUNIT;
        saved_level_ = KRDSET.MLEVEL;
        KRDSET.MUNIT = unit_;
        KRDSET.MLEVEL = level;
    }
    ~KrdMessageCapture() {
        KRDSET.MUNIT = saved_unit_;
        KRDSET.MLEVEL = saved_level_;
        unit_close(unit_);
    }
    KrdMessageCapture(const KrdMessageCapture&) = delete;
    KrdMessageCapture& operator=(const KrdMessageCapture&) = delete;

    // Every line written so far (reading consumes them).
    std::vector<std::string> lines() { return take_unit_lines(unit_); }

private:
    int unit_;
    int saved_unit_;
    int saved_level_;
};
