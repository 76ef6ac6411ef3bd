// Opening a KRD file and reading everything in it, as the fuzz target and
// the replay of the files it found do: errors are trapped, messages go to a
// memory unit, and nothing may crash, hang or compute out of range. An input
// may also be a KRD file with a journal beside it (krdfuzz::kPairPrefix):
// the journal is read, bound to the file, applied or served, and the file
// read through, by a process that can only read it and by one that writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/plist.h"
#include "krd/store/recio.h"
#include "krd/store/zopen.h"
#include "support/fixtext.h"
#include "support/units.h"

namespace krdfuzz {

constexpr int kMessageUnit = 48;
constexpr int kMostRecords = 100;
constexpr int32_t kRoom = 4096;

// Opens the file, lists its pathnames and reads each record; returns the
// number of records read whole, or -1 when the open refused the file.
// read_only: the open asks for reading only.
inline int read_whole_file(const std::string& name, bool read_only = false) {
    krd_init_once();
    unit_close(kMessageUnit);
    unit_open_memory(kMessageUnit);
    KRDSET.MUNIT = kMessageUnit;
    KRDSET.MLEVEL = 1;
    KRDSET.abort_on_error = false;
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    int32_t status = 0;
    if (read_only) ZSET("READ", "ON", 0);
    ZOPEN(t, name, status);
    if (status != 0) return -1;
    std::vector<std::string> paths;
    int32_t address = 0;
    for (int i = 0; i < kMostRecords; ++i) {
        FixedText<400> path;
        int32_t npath = 0;
        ZPLIST(t, " ", address, path.span(), npath, status);
        if (status != 0 || npath < 1) break;
        paths.emplace_back(path.view().substr(0, static_cast<std::size_t>(npath)));
    }
    int whole = 0;
    std::vector<int32_t> ihead(kRoom), chead(kRoom), uhead(kRoom), data(kRoom);
    for (const std::string& p : paths) {
        int32_t ni = 0, nc = 0, nu = 0, nd = 0;
        bool found = false;
        ZREADX(t, p, ihead, kRoom, ni, chead, kRoom, nc, uhead, kRoom, nu, data, kRoom, nd, 0, found);
        if (found) ++whole;
        t[IFL_STATUS - 1] = 0;
    }
    ZCLOSE(t);
    return whole;
}

// An input that is a KRD file and its journal: this prefix, the file's
// length (4 bytes, little-endian), the file, then the journal.
constexpr std::string_view kPairPrefix{"KRD+JNL\0", 8};

// Writes the pair's file under `name` and its journal beside it (the
// journal's checksum made to hold, so that what lies behind it is read),
// then reads the file through, read-only and read-write. False when the
// input is no pair.
inline bool read_with_journal(const std::string& name, std::span<const std::byte> input) {
    if (input.size() < kPairPrefix.size() + 4 ||
        std::memcmp(input.data(), kPairPrefix.data(), kPairPrefix.size()) != 0)
        return false;
    uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) n |= static_cast<uint32_t>(input[kPairPrefix.size() + k]) << (8 * k);
    const std::span<const std::byte> rest = input.subspan(kPairPrefix.size() + 4);
    const std::span<const std::byte> file = rest.first(std::min<std::size_t>(n, rest.size()));
    std::vector<std::byte> journal(rest.begin() + static_cast<std::ptrdiff_t>(file.size()), rest.end());
    if (journal.size() >= 24) {
        uint64_t length = 0;
        for (std::size_t k = 0; k < 8 && 24 + k < journal.size(); ++k)
            length |= static_cast<uint64_t>(journal[24 + k]) << (8 * k);
        const std::size_t end = length >= 24 && length <= journal.size() ? static_cast<std::size_t>(length) : journal.size();
        const uint64_t sum = krd_journal_checksum(std::span<const std::byte>(journal).subspan(24, end - 24));
        for (std::size_t k = 0; k < 8; ++k) journal[16 + k] = static_cast<std::byte>(sum >> (8 * k));
    }
    const auto put = [](const std::string& path, std::span<const std::byte> bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put(name, file);
    put(name + "-journal", journal);
    read_whole_file(name, true);
    read_whole_file(name);
    return true;
}

}  // namespace krdfuzz
