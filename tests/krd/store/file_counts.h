// What a KRD file's root counts against what the file holds, read straight
// from its bytes: root word 2 (records) against the entries in use that a
// lookup reaches (through the hash table or the direct bins) and against
// those the pathname listing finds walking every bin of the chain of blocks
// (the entries CATALOG lists), root word 7
// (dead words) against the space the file no longer uses (obsolete INFO
// blocks with their space, records no entry in use points to, the INFO
// block, user header, data and spare words of a deleted record, the spare
// words of a record in use), and each record's logical count in its INFO
// block against its bin entry's and, for an irregular-series block, the
// entry count of its internal header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/layout.h"

namespace krdcounts {

struct Counts {
    int32_t root_records = 0;
    int32_t records = 0;         // reached through the hash table (or the direct bins)
    int32_t listed = -1;         // found walking the bins block by block (-1: a file of direct bins)
    int64_t root_dead = 0;
    int64_t dead = 0;
    std::vector<std::string> problems;  // what the walk could not follow, counts that differ

    bool agree() const {
        return problems.empty() && root_records == records && (listed < 0 || listed == records) && root_dead == dead;
    }
    std::string text() const {
        std::string t = "records " + std::to_string(root_records) + " in the root, " + std::to_string(records) +
                        " through the hash table, " + std::to_string(listed) + " in the bins' walk; dead words " +
                        std::to_string(root_dead) + " in the root, " + std::to_string(dead) + " in the file";
        for (const std::string& p : problems) t += "\n  " + p;
        return t;
    }
};

class FileWords {
public:
    explicit FileWords(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Word a (from 1) as this machine stores it; 0 past the end of the file.
    int32_t operator()(int64_t a) const {
        const int64_t off = (a - 1) / KRECL * KRECB + (a - 1) % KRECL * 4;
        int32_t w = 0;
        if (a >= 1 && off + 4 <= static_cast<int64_t>(bytes_.size())) std::memcpy(&w, bytes_.data() + off, 4);
        return w;
    }

private:
    std::vector<char> bytes_;
};

inline int32_t short_status(int32_t s) { return s >= kStatLong ? s - kStatLong : s; }

inline Counts file_counts(const std::string& path) {
    const FileWords w(path);
    Counts c;
    const auto rootw = [&](int n) { return w(n); };
    c.root_records = rootw(ROOT_NREC);
    c.root_dead = rootw(ROOT_DEAD);
    const int64_t fsize = rootw(ROOT_FSIZE);
    const int64_t bin1 = rootw(ROOT_BIN1);
    const int32_t hashes = rootw(ROOT_MAXHASH);
    const int64_t block = int64_t{rootw(ROOT_BINBLK)} * KBINSZ;
    const bool dynamic = rootw(ROOT_KTABLE) == KTABLE_DYNAMIC;
    if (rootw(ROOT_CUTOFF) != 0) c.problems.push_back("the root says an update was cut off");

    // Entries in use that a lookup reaches; the INFO address and logical
    // count of each.
    struct Entry {
        int64_t info;
        int32_t nldata;
    };
    std::vector<Entry> used;
    const auto chain = [&](int64_t bin) {
        for (int guard = 0; bin != 0; ++guard) {
            if (guard > 100000 || bin < bin1 || bin + KBINSZ > fsize) {
                c.problems.push_back("a bin outside the file: " + std::to_string(bin));
                return;
            }
            int64_t next = 0;
            for (int64_t p = 1; p <= KBINSZ - 2;) {
                const int32_t status = w(bin + p - 1);
                if (status == kStatEnd) break;
                if (status == kStatContinue) {
                    next = w(bin + BIN_CONT - 1);
                    break;
                }
                const int32_t npath = w(bin + p);
                if (npath < 1 || npath > KMXPTH) {
                    c.problems.push_back("an entry of length " + std::to_string(npath));
                    return;
                }
                const int64_t npw = krd_words(npath);
                if (short_status(status) == kStatInUse)
                    used.push_back({w(bin + p - 1 + npw + BIN_INFADR), w(bin + p - 1 + npw + BIN_NLDATA)});
                p += KBINFX + npw;
            }
            bin = next;
        }
    };
    if (dynamic) {
        for (int32_t h = 1; h <= hashes; ++h)
            if (const int32_t bin = w(kKrdHashBase + h); bin != 0) chain(bin);
    } else {
        for (int32_t h = 0; h < hashes; ++h) chain(bin1 + int64_t{h} * KBINSZ);
    }
    c.records = static_cast<int32_t>(used.size());

    // The pathname listing's walk: every bin of each block, the blocks
    // chained through the last bin's word 127; entries read while their
    // status word is above 0.
    if (dynamic) {
        c.listed = 0;
        std::vector<int64_t> reached;
        int64_t start = bin1;
        for (int guard = 0; start != 0; ++guard) {
            if (guard > 100000 || start < bin1 || start + block > fsize) {
                c.problems.push_back("a block of bins outside the file: " + std::to_string(start));
                break;
            }
            for (int64_t bin = start; bin < start + block; bin += KBINSZ) {
                for (int64_t p = 1; p <= KBINSZ - 2;) {
                    const int32_t status = w(bin + p - 1);
                    if (status <= 0) break;
                    const int32_t npath = w(bin + p);
                    if (npath < 1 || npath > KMXPTH) break;
                    const int64_t npw = krd_words(npath);
                    if (short_status(status) == kStatInUse) {
                        ++c.listed;
                        const int64_t info = w(bin + p - 1 + npw + BIN_INFADR);
                        if (std::none_of(used.begin(), used.end(), [&](const Entry& e) { return e.info == info; }))
                            c.problems.push_back("an entry the bins' walk lists but the lookup does not reach, INFO at " +
                                                 std::to_string(info));
                    }
                    p += KBINFX + npw;
                }
            }
            start = w(start + block - KBINSZ + BIN_NEXTBLK - 1);
        }
    }

    // The records' space after the first block of bins: INFO blocks with
    // their parts, and blocks of bins at record starts (zeros or an end mark
    // before them).
    int64_t a = bin1 + (dynamic ? block : int64_t{hashes} * KBINSZ);
    while (a < fsize) {
        if (w(a) != KINFLG) {
            const int64_t next = (a - 1 + KRECL - 1) / KRECL * KRECL + 1;
            for (int64_t p = a; p < next; ++p)
                if (w(p) != 0 && w(p) != KENDMK) c.problems.push_back("a word between spaces at " + std::to_string(p));
            a = next + block;
            continue;
        }
        const int32_t npath = w(a + INF_NPATH - 1);
        if (npath < 1 || npath > KMXPTH) {
            c.problems.push_back("an INFO block at " + std::to_string(a) + " of length " + std::to_string(npath));
            break;
        }
        const int64_t npw = krd_words(npath);
        const auto info = [&](int k) { return int64_t{w(a + npw + k - 1)}; };
        const int64_t count = npw + KINFFX;
        const int64_t parts = info(INF_NIHEAD) + info(INF_NCHEAD) + info(INF_NUHEAD) + info(INF_NDATA);
        const int32_t status = w(a + INF_STATUS - 1);
        const auto entry = std::find_if(used.begin(), used.end(), [&](const Entry& e) { return e.info == a; });
        if (entry != used.end() && short_status(status) == kStatInUse) {
            c.dead += info(INF_SPARE);
            const int32_t logical = static_cast<int32_t>(info(INF_NLDATA));
            if (logical != entry->nldata)
                c.problems.push_back("INFO block at " + std::to_string(a) + ": logical count " + std::to_string(logical) +
                                     ", its bin entry " + std::to_string(entry->nldata));
            const int32_t type = static_cast<int32_t>(info(INF_DTYPE));
            const int32_t entries = w(info(INF_IHADR) + 1);
            if ((type == 110 || type == 115) && logical != entries)
                c.problems.push_back("INFO block at " + std::to_string(a) + ": logical count " + std::to_string(logical) +
                                     ", its header " + std::to_string(entries));
        } else if (short_status(status) == kStatInUse || status == kStatContinue) {
            c.dead += count + parts + info(INF_SPARE);
        } else {
            c.dead += count + info(INF_NUHEAD) + info(INF_NDATA) + info(INF_SPARE);
        }
        a += count + parts + info(INF_SPARE);
    }
    if (a != fsize) c.problems.push_back("the space ends at " + std::to_string(a) + ", the file size is " + std::to_string(fsize));
    return c;
}

}  // namespace krdcounts
