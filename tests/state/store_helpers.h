// Helpers of the tests that put variables into the variable store and read
// them back. A fixture derives from StoreHelpers to call them unqualified.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "state/varlst.h"

struct StoreHelpers {
    // Defines a variable of the kind and expects success; its slot.
    static int32_t define(std::string_view name, int32_t kind) {
        int32_t slot = 0;
        int status = 99;
        LOCVAR(name, kind, slot, true, status);
        EXPECT_EQ(status, 0) << name;
        return slot;
    }

    // Slot of a variable, 0 when there is none.
    static int32_t slot_of(std::string_view name) {
        int32_t kind = 0;
        int32_t slot = 0;
        int status = 0;
        LOCVAR(name, kind, slot, false, status);
        return status == 0 ? slot : 0;
    }

    // Values, flags and times 1 .. NDATA of a series slot.
    static std::vector<float> values(int32_t slot) {
        std::vector<float> out;
        for (int32_t i = 1; i <= VARLST.NDATA(slot); ++i) out.push_back(VARLST.VALUE(i, slot));
        return out;
    }
    static std::vector<int32_t> flags(int32_t slot) {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= VARLST.NDATA(slot); ++i) out.push_back(VARLST.VFLAG(i, slot));
        return out;
    }
    static std::vector<StoreTime> times(int32_t slot) {
        std::vector<StoreTime> out;
        for (int32_t i = 1; i <= VARLST.NDATA(slot); ++i) out.push_back(VARLST.VTIME(i, slot));
        return out;
    }
};
