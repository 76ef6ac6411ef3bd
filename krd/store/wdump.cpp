/*
 * Prints file words as a table, each word decoded several ways side by side. ZAD2RC turns a word's
 * address into its record and place there; characters and bytes come through PCKGET, while the
 * integer, the real and the two half-words are taken from the word's value directly.
 */
#include "krd/store/wdump.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "krd/store/physio.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/packed.h"

void ZWDUMP(int unit, std::span<const int32_t> words, int32_t first, int32_t count) {
    write_fmt(unit, "(4X,A,T16,A,T38,A,T48,A,T61,A,T69,A,T85,A)", "Address", "Rec Word  Offset", "Large Int", "Char",
              "Real", "Small Ints", "Bytes");
    const int32_t n = std::min<int64_t>(count, static_cast<int64_t>(words.size())) > 0
                          ? static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(words.size())))
                          : 0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t word = words[static_cast<std::size_t>(i - 1)];
        const int32_t address = first + i - 1;
        int32_t record = 0;
        int32_t in_record = 0;
        ZAD2RC(address, record, in_record);

        // Characters and bytes in packed-text order.
        const std::span<const int32_t> one(&words[static_cast<std::size_t>(i - 1)], 1);
        std::array<int, 4> bytes{};
        FixedText<4> chars;
        for (int k = 1; k <= 4; ++k) {
            PCKGET(one, k, bytes[static_cast<std::size_t>(k - 1)]);
            const int code = bytes[static_cast<std::size_t>(k - 1)];
            // A code outside blank to "~" prints as "~", so a stored "~" looks the same.
            chars.at(static_cast<std::size_t>(k)) = code < ' ' || code > '~' ? '~' : static_cast<char>(code);
        }
        FixedText<12> real;
        const float value = std::bit_cast<float>(word);
        // Infinity, NaN and a fourth byte of 254 or more print as a bar instead of a number.
        if (bytes[3] >= 254 || !std::isfinite(value)) real = "============";
        else RTOTXT(value, real.span(), 1, 12, 2);

        // The halves are split from the value, not from the packed bytes, and are signed: 65535
        // shows as -1 and 0.
        const auto low = static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFFu);
        const auto high = static_cast<int16_t>(static_cast<uint32_t>(word) >> 16);
        write_fmt(unit, "(1X,I10,I8,I4,A,I3,A,I16,1X,A,1X,A,1X,2I8,1X,4I4)", address, record, in_record, "  (", i, ")",
                  word, chars.view(), real.view(), low, high, bytes);
    }
}
