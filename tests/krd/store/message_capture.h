// Captures the KRD library's messages: while an instance lives, messages go
// to an in-memory unit at the given message level.
#pragma once

#include <string>
#include <vector>

#include "krd/store/krdlib.h"
#include "support/units.h"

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
    std::vector<std::string> lines() {
        unit_rewind(unit_);
        std::vector<std::string> out;
        std::string line;
        while (unit_read_line(unit_, line) == 0) out.push_back(line);
        unit_close(unit_);
        unit_open_memory(unit_);
        return out;
    }

private:
    int unit_;
    int saved_unit_;
    int saved_level_;
};
