// Stop signals where a store or a creation used to let one through: a
// SIGTERM at any file call of an irregular series, a paired table or a
// regular series of several blocks stored over an existing one, or of the
// making of a new file. The process ends by
// the signal; the listing names a record as written exactly when the record
// reads its new version whole; a new file is whole under its name, and no
// temporary file is left beside it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "krd/kinds/itsstore.h"
#include "krd/kinds/paired.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/recio_fixture.h"
#include "stop_child.h"
#include "support/dates.h"

namespace {

// Armed in a child: a stop signal comes the moment a temporary file has
// been made (no file call of the seam lies between that and the making of
// a new file).
bool stop_at_temporary_file = false;

}  // namespace

// The system's mkostemp, with the stop signal above.
extern "C" int mkostemp(char* pattern, int flags) {
    using Make = int (*)(char*, int);
    static const auto make = reinterpret_cast<Make>(::dlsym(RTLD_NEXT, "mkostemp"));
    const int fd = make(pattern, flags);
    if (stop_at_temporary_file && fd >= 0) ::raise(SIGTERM);
    return fd;
}

namespace {

using dirtest::Table;
using reciotest::Parts;

constexpr auto kKinds = std::to_array<FileCall>({FileCall::kRead, FileCall::kWrite, FileCall::kSync});

const char* kind_name(FileCall kind) {
    switch (kind) {
        case FileCall::kRead: return "read";
        case FileCall::kWrite: return "write";
        case FileCall::kSync: return "flush";
        case FileCall::kTruncate: return "truncation";
    }
    return "";
}

// n values of an IR-MONTH series from 01JAN2000, `step` minutes apart from
// `first` minutes on: base, base + 1, ...
int32_t store_irregular_series(Table& t, std::string_view path, int32_t n, int32_t first, int32_t step, float base) {
    std::vector<int32_t> times(static_cast<std::size_t>(n));
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        times[static_cast<std::size_t>(k)] = first + step * k;
        values[static_cast<std::size_t>(k)] = base + static_cast<float>(k);
    }
    int32_t status = -99;
    ZSITS(t, path, times, values, n, YMDDAY(2000, 1, 1), {}, false, "FEET", "INST-VAL", {}, 0, kItsReplace, status);
    return status;
}

// Hourly values in one block.
int32_t store_irregular(Table& t, int32_t n, float base) {
    return store_irregular_series(t, "/GAP/LOC/STAGE//IR-MONTH/OBS/", n, 60, 60, base);
}

// Daily values from 01JAN2000 through March: three blocks.
int32_t store_irregular_months(Table& t, float base) {
    return store_irregular_series(t, "/GAP/LOC/ELEV//IR-MONTH/OBS/", 91, 720, 1440, base);
}

// Hourly values of January to March 2000: three blocks of a regular series.
int32_t store_regular_months(Table& t, float base) {
    constexpr int32_t n = 24 * 91;
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = base + static_cast<float>(k % 100);
    int32_t status = -99;
    ZSRTSP(t, "/GAP/LOC/FLOW/01JAN2000/1HOUR/OBS/", "01JAN2000", "0100", n, values, "CFS", "PER-AVER", 0, status);
    return status;
}

int32_t store_paired(Table& t, int32_t nord, float base) {
    std::vector<float> v(static_cast<std::size_t>(2 * nord));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = base + static_cast<float>(k);
    int32_t status = -99;
    ZSPDSP(t, "/GAP/LOC/STAGE-FLOW///RATING/", nord, 1, 1, "FEET", "STAGE", "CFS", "FLOW", v, {}, false, {}, 0, 0,
           status);
    return status;
}

class StopSignalGaps : public reciotest::RecioTest {
protected:
    void TearDown() override {
        set_file_fault(FileCall::kRead, 0, FileFault::kNone);
        RecioTest::TearDown();
    }

    // The records' four parts, none for a record that is not found.
    std::vector<std::vector<int32_t>> record(const std::string& name, const std::vector<std::string_view>& paths) {
        Table& t = open(name, 0);
        std::vector<std::vector<int32_t>> parts;
        for (const std::string_view path : paths) {
            bool found = false;
            const Parts p = get(t, path, found);
            if (found) parts.insert(parts.end(), {p.ihead, p.chead, p.uhead, p.data});
            else parts.emplace_back();
        }
        close(t);
        return parts;
    }
    static bool listing_names(const std::string& listing, std::string_view text, std::string_view path) {
        std::ifstream in(listing);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos && line.find(path) != std::string::npos) return true;
        return false;
    }
    // Every file of the test's directory whose name begins with the name
    // given and goes on after ".krd".
    std::vector<std::string> temporary_files(const std::string& name) const {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string file = e.path().filename().string();
            if (file.starts_with(name + ".krd.")) left.push_back(file);
        }
        return left;
    }
};

// A store ends its update, writes its ZWRITE lines, and only then lets a
// stop signal take effect: at every read, write and flush, the listing names
// the records exactly when they read their new version, and otherwise they
// read their old one; a store of several blocks is one update, its blocks
// all old or all new.
TEST_F(StopSignalGaps, TheListingNamesARecordExactlyWhenItIsWritten) {
    struct Row {
        const char* store;
        std::function<int32_t(Table&)> before, update;
        std::vector<std::string_view> paths;
    };
    const std::vector<Row> rows{
        {"irregular series in place", [](Table& t) { return store_irregular(t, 48, 1); },
         [](Table& t) { return store_irregular(t, 40, 500); }, {"/GAP/LOC/STAGE/01JAN2000/IR-MONTH/OBS/"}},
        {"irregular series moved", [](Table& t) { return store_irregular(t, 48, 1); },
         [](Table& t) { return store_irregular(t, 300, 500); }, {"/GAP/LOC/STAGE/01JAN2000/IR-MONTH/OBS/"}},
        {"paired table in place", [](Table& t) { return store_paired(t, 6, 1); },
         [](Table& t) { return store_paired(t, 6, 500); }, {"/GAP/LOC/STAGE-FLOW///RATING/"}},
        {"paired table moved", [](Table& t) { return store_paired(t, 6, 1); },
         [](Table& t) { return store_paired(t, 40, 500); }, {"/GAP/LOC/STAGE-FLOW///RATING/"}},
        {"irregular series of three blocks", [](Table& t) { return store_irregular_months(t, 1); },
         [](Table& t) { return store_irregular_months(t, 500); },
         {"/GAP/LOC/ELEV/01JAN2000/IR-MONTH/OBS/", "/GAP/LOC/ELEV/01FEB2000/IR-MONTH/OBS/",
          "/GAP/LOC/ELEV/01MAR2000/IR-MONTH/OBS/"}},
        {"regular series of three blocks", [](Table& t) { return store_regular_months(t, 1); },
         [](Table& t) { return store_regular_months(t, 500); },
         {"/GAP/LOC/FLOW/01JAN2000/1HOUR/OBS/", "/GAP/LOC/FLOW/01FEB2000/1HOUR/OBS/",
          "/GAP/LOC/FLOW/01MAR2000/1HOUR/OBS/"}},
    };
    int file = 0;
    for (const Row& row : rows) {
        const std::string name = "gap" + std::to_string(++file);
        {
            Table& t = open(name, 1);
            ASSERT_EQ(row.before(t), 0) << row.store;
            close(t);
        }
        const std::filesystem::path kept = dir_ / (name + ".kept");
        std::filesystem::copy_file(file_name(name + ".krd"), kept);
        const auto restore = [&] {
            std::filesystem::copy_file(kept, file_name(name + ".krd"), std::filesystem::copy_options::overwrite_existing);
        };
        const auto update = [&] {
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file_name(name), status);
            row.update(t);
            ZCLOSE(t);
        };
        const auto old_version = record(name, row.paths);
        update();
        const auto new_version = record(name, row.paths);
        ASSERT_NE(old_version, new_version) << row.store;

        for (const FileCall kind : kKinds) {
            restore();
            const int64_t calls = file_calls_of(kind, update);
            for (int64_t n = 1; n <= calls; ++n) {
                const std::string where = std::string(row.store) + ", " + kind_name(kind) + " " + std::to_string(n);
                restore();
                const std::string listing = file_name(name + ".lst");
                const int status = run_with_stop(listing, kind, n, [&] {
                    KRDSET.MUNIT = kStopListingUnit;
                    KRDSET.MLEVEL = kLvWriteLog;
                    update();
                });
                EXPECT_TRUE(ended_by_stop(status)) << where << ", status " << status;
                const auto version = record(name, row.paths);
                EXPECT_TRUE(version == old_version || version == new_version) << where;
                for (const std::string_view path : row.paths)
                    EXPECT_EQ(listing_names(listing, "ZWRITE", path), version == new_version) << where << ", " << path;
            }
        }
    }
}

// A stop signal while a new file is made, at any of its file calls or the
// moment its temporary file exists, waits until the file is whole under its
// name: it opens, takes a record, and nothing is left beside it.
TEST_F(StopSignalGaps, AStopWhileAFileIsMadeLeavesItWholeAndNothingBesideIt) {
    const auto make = [this](const std::string& name) {
        return [this, name] {
            Table t{};
            int32_t status = -99;
            ZSET("HSIZ", "", 1);
            ZOPEN(t, file_name(name), status);
            ZCLOSE(t);
        };
    };
    struct Point {
        std::string where;
        std::string name;
        FileCall kind;
        int64_t n;  // 0: the moment the temporary file exists
    };
    std::vector<Point> points{{"the temporary file made", "made_temp", FileCall::kWrite, 0}};
    for (const FileCall kind : kKinds) {
        const int64_t calls = file_calls_of(kind, make(std::string("counted_") + kind_name(kind)));
        for (int64_t n = 1; n <= calls; ++n) {
            const std::string name = std::string("made_") + kind_name(kind) + std::to_string(n);
            points.push_back({std::string(kind_name(kind)) + " " + std::to_string(n), name, kind, n});
        }
    }
    for (const Point& p : points) {
        const int status = run_with_stop(file_name(p.name + ".lst"), p.kind, p.n, [&] {
            stop_at_temporary_file = p.n == 0;
            make(p.name)();
        });
        EXPECT_TRUE(ended_by_stop(status)) << p.where << ", status " << status;
        EXPECT_EQ(temporary_files(p.name), std::vector<std::string>{}) << p.where;
        Table& t = open(p.name, 0);
        EXPECT_EQ(ifl(t, IFL_STATUS), 0) << p.where;
        Parts record = reciotest::parts(0, 0, 0, 20, 3);
        EXPECT_EQ(put(t, "/GAP/MADE/FLOW//1HOUR/OBS/", record), 0) << p.where;
        close(t);
    }
}

}  // namespace
