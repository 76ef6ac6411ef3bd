// Helpers shared by the math-function benchmark programs: the store's window,
// series and table slots filled directly in VARLST, a call bound into FNPARM
// by the program's own binding, and the messages of the calls kept off the
// console.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/iounit.h"
#include "support/units.h"

// Sends LUOUT to a new in-memory unit (closing what the unit held before).
inline void bench_quiet_output(int unit) {
    if (unit_is_open(unit)) unit_close(unit);
    if (unit_open_memory(unit) != 0) std::abort();
    LUOUT = unit;
}

// Sets the time window to the hours from 01:00 of first_day to the end of
// last_day, with first_day the base day of the times.
inline void bench_hourly_window(int32_t first_day, int32_t last_day) {
    TWINDO.TWSDAY = first_day;
    TWINDO.TWSMIN = 60;
    TWINDO.TWEDAY = last_day;
    TWINDO.TWEMIN = 1440;
    TWINDO.TWDEF = -1;
    TWINDO.IBASDY = static_cast<float>(first_day);
}

// An empty store: LUOUT quiet on the unit, every slot cleared, the window
// the hours of first_day .. last_day.
inline void bench_empty_store(int unit, int32_t first_day, int32_t last_day) {
    bench_quiet_output(unit);
    CLRALL();
    bench_hourly_window(first_day, last_day);
}

// Defines the variable name of the kind and gives its slot; stops the program
// when it cannot be defined.
inline int32_t bench_define(std::string_view name, int32_t kind) {
    int32_t slot = 0;
    int status = 0;
    LOCVAR(name, kind, slot, true, status);
    if (status != 0) std::abort();
    return slot;
}

// Fills the series slot with n values of the kind: value(i) and time(i) (in
// days from the base day) for i = 1 .. n, each flag missing where the value
// is RMISS and valid elsewhere. The header is left to the caller.
template <class Value, class Time>
void bench_fill_series(int32_t slot, int32_t kind, int32_t n, Value value, Time time) {
    for (int32_t i = 1; i <= n; ++i) {
        const float v = value(i);
        VARLST.VALUE(i, slot) = v;
        VARLST.VFLAG(i, slot) = v == RMISS ? kFlagMissing : kFlagValid;
        VARLST.VTIME(i, slot) = time(i);
    }
    VARLST.NDATA(slot) = n;
    VARLST.VKIND(slot) = kind;
}

// The time of value i of an hourly series whose first value is at 01:00 of
// the base day.
inline float bench_hour(int32_t i) { return static_cast<float>(i) / 24.0F; }

// Fills the table slot with one curve of the points (x[k], y[k]).
inline void bench_fill_table(int32_t slot, std::span<const float> x, std::span<const float> y) {
    const int32_t k = slot - NTS;
    const auto n = static_cast<int32_t>(x.size());
    for (int32_t i = 1; i <= n; ++i) {
        VARLST.PDX(i, k) = x[static_cast<std::size_t>(i - 1)];
        VARLST.PDY(i, k) = y[static_cast<std::size_t>(i - 1)];
    }
    VARLST.NDATA(slot) = n;
    VARLST.NCURVE(k) = 1;
    VARLST.VKIND(slot) = kKindPaired;
}

// Binds out = name(words...) into FNPARM through the program's own binding
// (bind_call), as "COMPUTE" binds every call; words are texts of any kind
// (std::string_view or std::string), at most kMaxParams of them. The IF mask
// is left as it is (all zero).
template <class Words>
void bench_prepare(std::string_view name, const Words& words, std::string_view out) {
    std::array<std::string_view, kMaxParams> views;
    std::size_t n = 0;
    for (const std::string_view word : words) {
        if (n == views.size()) std::abort();
        views[n++] = word;
    }
    bind_call(name, std::span(views).first(n), out);
}

inline void bench_prepare(std::string_view name, std::initializer_list<std::string_view> words,
                          std::string_view out) {
    bench_prepare<std::initializer_list<std::string_view>>(name, words, out);
}
