// Test fixture for math calls on paired-data tables: defines tables the way
// "GET" leaves them and reads their points back.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "support/fixtext.h"
#include "support/packed.h"

class TableCall : public MathCall {
protected:
    // Defines a paired variable with ordinates x and one curve per entry of
    // curves (each x.size() values), labelled when labels are given. Header
    // words 1-6 as a read table has them, NVHEAD 68, no header items.
    static int32_t table(std::string_view name, const std::vector<float>& x,
                         const std::vector<std::vector<float>>& curves,
                         const std::vector<std::string_view>& labels = {}) {
        const int32_t slot = define(name, kKindPaired);
        const int32_t k = slot - NTS;
        const auto n = static_cast<int32_t>(x.size());
        for (int32_t i = 1; i <= n; ++i) VARLST.PDX(i, k) = x[static_cast<std::size_t>(i - 1)];
        int32_t c = 0;
        for (const auto& curve : curves) {
            ++c;
            for (int32_t i = 1; i <= n; ++i) {
                VARLST.PDY((c - 1) * n + i, k) = curve[static_cast<std::size_t>(i - 1)];
            }
        }
        for (std::size_t l = 0; l < labels.size(); ++l) {
            VARLST.LABELS(static_cast<int>(l) + 1, k) = labels[l];
        }
        VARLST.NDATA(slot) = n;
        VARLST.NCURVE(k) = c;
        VARLST.VKIND(slot) = kKindPaired;
        VARLST.NVHEAD(slot) = 68;
        VARLST.IHORIZ(slot) = 1;
        VARLST.UNITS(slot) = "FEET    CFS";
        VARLST.TYPES(slot) = "LINEAR  LOG";
        const std::span<int32_t> head = VARLST.VHEAD.column(slot);
        head[0] = 2;
        head[1] = 30;
        head[2] = n;
        head[3] = 1;
        head[4] = c;
        head[5] = 1;
        return slot;
    }

    // Writes the header items as GET places them (each 8 characters, the
    // keyword 6) and makes the header 100 words long.
    static void items(int32_t slot, std::string_view offset, std::string_view shift,
                      std::string_view datum, std::string_view transform) {
        const std::span<int32_t> head = VARLST.VHEAD.column(slot);
        TXTWRD(FixedText<8>(offset).view(), head.subspan(18, 2), 2);
        TXTWRD(FixedText<8>(shift).view(), head.subspan(22, 2), 2);
        TXTWRD(FixedText<8>(datum).view(), head.subspan(26, 2), 2);
        TXTPCK(FixedText<8>(transform).view(), 1, 6, head.subspan(34, 2), 1);
        VARLST.NVHEAD(slot) = 100;
    }

    // call() with the parameters in a vector (at most 8).
    static int call_list(std::string_view name, const std::vector<std::string_view>& p,
                         std::string_view out = "OUT") {
        switch (p.size()) {
            case 1: return call(name, {p[0]}, out);
            case 2: return call(name, {p[0], p[1]}, out);
            case 3: return call(name, {p[0], p[1], p[2]}, out);
            case 4: return call(name, {p[0], p[1], p[2], p[3]}, out);
            case 5: return call(name, {p[0], p[1], p[2], p[3], p[4]}, out);
            case 6: return call(name, {p[0], p[1], p[2], p[3], p[4], p[5]}, out);
            case 7: return call(name, {p[0], p[1], p[2], p[3], p[4], p[5], p[6]}, out);
            case 8: return call(name, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}, out);
            default: ADD_FAILURE() << "too many parameters"; return 99;
        }
    }

    // Ordinates and curve c of a paired slot.
    static std::vector<float> xs(int32_t slot) {
        std::vector<float> v;
        for (int32_t i = 1; i <= VARLST.NDATA(slot); ++i) v.push_back(VARLST.PDX(i, slot - NTS));
        return v;
    }
    static std::vector<float> curve(int32_t slot, int32_t c) {
        std::vector<float> v;
        const int32_t n = VARLST.NDATA(slot);
        for (int32_t i = 1; i <= n; ++i) v.push_back(VARLST.PDY((c - 1) * n + i, slot - NTS));
        return v;
    }
    static std::string_view label(int32_t slot, int32_t c) {
        return VARLST.LABELS(c, slot - NTS).trimmed();
    }
};
