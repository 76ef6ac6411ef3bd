// Every record in use of a KRD file with what it holds, read straight from
// the file's bytes as the layout places them, apart from the store's code:
// the blocks of bins walked from the first bin, each block's size taken
// from the size class (root word 4), the entries in use, and for each the
// INFO block it points to, which must be its own (flag, pathname) with its
// parts in order after it. What a record holds: its data type, logical
// count and data words; for an irregular-series block only the entries its
// header counts (the room after them may differ).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file_counts.h"

namespace krdrecords {

struct Content {
    int32_t type = 0;
    int32_t logical = 0;
    std::vector<int32_t> data;
    bool operator==(const Content&) const = default;
};

struct Records {
    std::map<std::string, Content> by_path;
    std::vector<std::string> problems;  // what could not be read as the layout says
};

// Hash codes and bins per block of the size classes 1-9.
constexpr std::array<std::array<int32_t, 2>, 9> kClasses{
    {{8, 4}, {32, 4}, {128, 8}, {512, 16}, {1024, 32}, {2048, 32}, {4096, 32}, {8192, 32}, {8192, 64}}};

inline Records file_records(const std::string& file) {
    const krdcounts::FileWords w(file);
    Records r;
    const int32_t size_class = w(4);
    if (size_class < 1 || size_class > 9) {
        r.problems.push_back("size class " + std::to_string(size_class));
        return r;
    }
    const auto& cls = kClasses[static_cast<std::size_t>(size_class - 1)];
    const int64_t fsize = w(6);
    const bool stable = w(16) == 2;
    const int32_t per_block = cls[1];
    const auto text_of = [&](int64_t first, int32_t npath) {
        std::string s;
        for (int64_t k = 0; k < (npath + 3) / 4; ++k) {
            const int32_t word = w(first + k);
            char c[4];
            std::memcpy(c, &word, 4);
            s.append(c, 4);
        }
        s.resize(static_cast<std::size_t>(npath));
        return s;
    };
    int64_t block = w(20);
    int32_t bins = stable ? cls[0] : per_block;
    for (int guard = 0; block != 0; ++guard) {
        if (guard > 100000 || block < 1 || block + int64_t{bins} * 127 > fsize) {
            r.problems.push_back("a block of bins at " + std::to_string(block));
            return r;
        }
        for (int64_t bin = block; bin < block + int64_t{bins} * 127; bin += 127) {
            for (int64_t p = 1; p <= 125 && w(bin + p - 1) > 0;) {
                const int32_t status = w(bin + p - 1);
                const int32_t npath = w(bin + p);
                if (npath < 1 || npath > 452) {
                    // The rest of this bin cannot be read; the other bins can.
                    r.problems.push_back("an entry of length " + std::to_string(npath) + " in the bin at " +
                                         std::to_string(bin));
                    break;
                }
                const int64_t npw = (npath - 1) / 4 + 1;
                if (status == 1 || status == 11) {
                    const std::string path = text_of(bin + p + 1, npath);
                    const int64_t a = w(bin + p - 1 + npw + 2);
                    const auto info = [&](int k) { return w(a + npw + k - 1); };
                    Content c;
                    c.type = info(18);
                    c.logical = info(8);
                    const bool own = a >= 1 && a < fsize && w(a) == -9753 && w(a + 2) == npath && text_of(a + 3, npath) == path;
                    // Internal header, compression header, user header and data in order.
                    bool ordered = own;
                    int64_t at = a + npw + 28;
                    for (const auto& [address, length] : {std::pair{21, 22}, {23, 24}, {25, 26}, {6, 7}}) {
                        ordered = ordered && info(address) == at && info(length) >= 0;
                        at += info(length);
                    }
                    if (!ordered || at > fsize) {
                        r.problems.push_back("the INFO block of " + path + " at " + std::to_string(a));
                    } else {
                        int64_t count = info(7);
                        if (c.type == 110 || c.type == 115) {
                            const int64_t entry = 2 + (c.type == 115 ? 1 : 0) + (info(20) != 0 ? 1 : 0);
                            count = std::min<int64_t>(int64_t{w(info(21) + 1)} * entry, count);
                        }
                        for (int64_t k = 0; k < count; ++k) c.data.push_back(w(info(6) + k));
                        if (!r.by_path.emplace(path, c).second) r.problems.push_back("two records of " + path);
                    }
                }
                p += 11 + npw;
            }
        }
        block = w(block + int64_t{bins} * 127 - 1);
        bins = per_block;
    }
    return r;
}

}  // namespace krdrecords
