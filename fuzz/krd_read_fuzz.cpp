// libFuzzer target: the input is a whole KRD file, opened and read through,
// or a KRD file and its journal (krdfuzz::kPairPrefix), the journal read,
// bound, applied or served. Built by fuzz/build.sh with clang, never by the
// project's build or CI.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "fuzz/krd_read_body.h"

namespace {

const std::string& file_name() {
    static const std::string name = [] {
        std::string dir = "/tmp/krdfuzzXXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) std::abort();
        return dir + "/input.krd";
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (krdfuzz::read_with_journal(file_name(), std::as_bytes(std::span(data, size)))) return 0;
    {
        std::ofstream out(file_name(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::remove((file_name() + "-journal").c_str());
    krdfuzz::read_whole_file(file_name());
    return 0;
}
