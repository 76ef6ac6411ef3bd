// Test fixture for math calls: an empty variable store, a time window, LUOUT
// captured, and a call bound into FNPARM by the program's own binding.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "luout_capture.h"
#include "mathlib/fndisp.h"
#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/store_helpers.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"

// The missing value, short, for tables of expected values.
constexpr float kM = RMISS;

// Values equal within tol (single-precision rounding of times and sums).
inline auto near(std::vector<float> want, float tol = 1e-4F) {
    return ::testing::Pointwise(::testing::FloatNear(tol), std::move(want));
}

// Times equal within tol days.
inline auto near_times(std::vector<StoreTime> want, double tol = 1e-6) {
    return ::testing::Pointwise(::testing::DoubleNear(tol), std::move(want));
}

// A store time (days from the base day's midnight) of hours past it.
inline StoreTime hours(double h) { return h / 24.0; }
inline std::vector<StoreTime> in_hours(std::initializer_list<double> hs) {
    std::vector<StoreTime> v;
    for (const double h : hs) v.push_back(hours(h));
    return v;
}

class MathCall : public LuoutCapture, protected StoreHelpers {
protected:
    // 10 March 2020, the window's start day and the base day.
    static int32_t base_day() { return YMDDAY(2020, 3, 10); }

    void SetUp() override {
        LuoutCapture::SetUp();
        CLRALL();
        FNPARM = FunctionParams{};
        MISSLS = MissingValues{};
        set_window(base_day(), 60, base_day(), 300);
    }

    static void set_window(int32_t sday, int32_t smin, int32_t eday, int32_t emin) {
        TWINDO.TWSDAY = sday;
        TWINDO.TWSMIN = smin;
        TWINDO.TWEDAY = eday;
        TWINDO.TWEMIN = emin;
        TWINDO.TWDEF = -1;
        TWINDO.IBASDY = static_cast<float>(base_day());
    }

    // Defines a series variable; times in days from the base day (hourly
    // from 01:00 when none are given).
    static int32_t series(std::string_view name, const std::vector<float>& values,
                          const std::vector<int32_t>& flags = {}, int32_t kind = kKindRegular,
                          const std::vector<StoreTime>& times = {}) {
        const int32_t slot = define(name, kind);
        const auto n = static_cast<int32_t>(values.size());
        for (int32_t i = 1; i <= n; ++i) {
            const auto e = static_cast<std::size_t>(i - 1);
            VARLST.VALUE(i, slot) = values[e];
            VARLST.VFLAG(i, slot) = flags.empty() ? 0 : flags[e];
            VARLST.VTIME(i, slot) = times.empty() ? hours(i) : times[e];
        }
        VARLST.NDATA(slot) = n;
        VARLST.VKIND(slot) = kind;
        VARLST.NVHEAD(slot) = 5;
        VARLST.UNITS(slot) = "CFS     XUNITS";
        VARLST.TYPES(slot) = "INST-VAL";
        return slot;
    }

    static int32_t scalar(std::string_view name, float value) {
        const int32_t slot = define(name, kKindScalar);
        VARLST.SVAL(slot) = value;
        return slot;
    }

    // Binds out = name(params...) into FNPARM through the program's own
    // binding (bind_call), as "COMPUTE" binds every call.
    static void prepare(std::string_view name, std::span<const std::string_view> params,
                        std::string_view out = "OUT") {
        bind_call(name, params, out);
    }
    static void prepare(std::string_view name, std::initializer_list<std::string_view> params,
                        std::string_view out = "OUT") {
        prepare(name, std::span(params.begin(), params.size()), out);
    }

    // Runs out = name(params...) through the dispatcher; returns the status.
    static int call(std::string_view name, std::span<const std::string_view> params,
                    std::string_view out = "OUT") {
        prepare(name, params, out);
        int status = 99;
        FNDISP(status);
        return status;
    }
    static int call(std::string_view name, std::initializer_list<std::string_view> params,
                    std::string_view out = "OUT") {
        return call(name, std::span(params.begin(), params.size()), out);
    }

    // Values, flags and times 1 .. NDATA of a series slot.
    static std::vector<float> values_of(int32_t slot) { return values(slot); }
    static std::vector<int32_t> flags_of(int32_t slot) { return flags(slot); }
    static std::vector<StoreTime> times_of(int32_t slot) { return times(slot); }
    // Times as whole minutes from the base day's midnight (start of day).
    static std::vector<int32_t> minutes_of(int32_t slot) {
        std::vector<int32_t> v;
        for (const StoreTime t : times(slot)) v.push_back(static_cast<int32_t>(std::llround(t * 1440.0)));
        return v;
    }
};
