// Fixture of the "COMPUTE" tests: an empty variable store, LUOUT captured, and
// helpers that put series, scalars and tables into the store.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/cmpsta.h"
#include "luout_capture.h"
#include "state/fnparm.h"
#include "state/store_helpers.h"
#include "state/twindo.h"
#include "state/varlst.h"

class ComputeFixture : public LuoutCapture, protected StoreHelpers {
protected:
    void SetUp() override {
        LuoutCapture::SetUp();
        CLRALL();
        for (int s = 1; s <= NTS; ++s) VARLST.VKIND(s) = 0;
        MISSLS = MissingValues{};
        std::ranges::fill(FNPARM.IFMASK.all(), 0);
        FNPARM.IOUT = 0;
        FNPARM.IOUTK = 0;
        CMPSTA = ComputeState{};
    }

    // A series with the given times and values (flags 0 unless given).
    static int32_t series(std::string_view name, const std::vector<float>& times,
                          const std::vector<float>& values, const std::vector<int32_t>& flags = {},
                          int32_t kind = kKindRegular) {
        const int32_t s = define(name, kind);
        VARLST.VKIND(s) = kind;
        VARLST.NDATA(s) = static_cast<int32_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int e = static_cast<int>(i) + 1;
            VARLST.VTIME(e, s) = times.at(i);
            VARLST.VALUE(e, s) = values[i];
            VARLST.VFLAG(e, s) = flags.empty() ? 0 : flags.at(i);
        }
        return s;
    }

    // A series of n values at days first, first + 1, ...; value i is base + i - 1.
    static int32_t daily(std::string_view name, float first, int n, float base = 1.0F) {
        std::vector<float> t;
        std::vector<float> v;
        for (int i = 0; i < n; ++i) {
            t.push_back(first + static_cast<float>(i));
            v.push_back(base + static_cast<float>(i));
        }
        return series(name, t, v);
    }

    static int32_t scalar(std::string_view name, float value) {
        const int32_t s = define(name, kKindScalar);
        VARLST.SVAL(s) = value;
        return s;
    }

    // The lines written, trailing blanks removed.
    static std::vector<std::string> lines() {
        std::vector<std::string> out = output();
        for (std::string& l : out) l.erase(l.find_last_not_of(' ') + 1);
        return out;
    }
};
