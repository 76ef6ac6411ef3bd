// Replays the damaged files the read fuzz target found (data/fuzz/): each is
// opened and read through without a crash or sanitizer report, and a file
// the open refuses is left exactly as it was.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/krd_read_body.h"
#include "krd/store/buffers.h"
#include "krd/store/update.h"
#include "temp_dir.h"

namespace {

std::vector<char> bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, DamagedFilesAreReadSafelyAndLeftAlone) {
    const char* data = std::getenv("SERCALC_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path dir = std::filesystem::path(data) / "fuzz";
    TempDir work("krdfuzz");
    ASSERT_TRUE(work.ok());
    const KrdSettings saved = KRDSET;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string copy = work.file(entry.path().filename().string() + ".krd");
        std::filesystem::copy_file(entry.path(), copy);
        const std::vector<char> before = bytes_of(copy);
        if (krdfuzz::read_whole_file(copy) < 0) {
            EXPECT_EQ(bytes_of(copy), before) << entry.path();
        }
        ++files;
    }
    KRDSET = saved;
    krd_buffers_reset();
    krd_updates_reset();
    EXPECT_GT(files, 0);
}

}  // namespace
