// Writes the fuzz target's first inputs into a directory: small KRD files
// made by the library (a hash table and direct bins; records with and
// without headers, one moved, one deleted), and such files with the journal
// of an update cut off at each of its writes (krdfuzz::kPairPrefix).
#include <sys/wait.h>  // the cut-off updates run in child processes
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/krd_read_body.h"
#include "support/faultseam.h"

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/recio.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "krd/store/zopen.h"

namespace {

void write(std::span<int32_t> t, const std::string& path, int32_t nuhead, int32_t ndata, int32_t base) {
    std::vector<int32_t> ih(4, base), ch(1), uh(static_cast<std::size_t>(nuhead) + 1, base + 1),
        d(static_cast<std::size_t>(ndata));
    for (int32_t k = 0; k < ndata; ++k) d[static_cast<std::size_t>(k)] = base + k;
    int32_t status = 0;
    bool found = false;
    ZWRITX(t, path, static_cast<int32_t>(path.size()), ih, 4, ch, 0, uh, nuhead, d, ndata, 0, 0, status, found);
}

void seed(const std::string& name, bool stable) {
    ZSET("HSIZ", "", 1);
    if (stable) ZSET("TABL", "STABLE", 0);
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    int32_t status = 0;
    ZOPEN(t, name, status);
    if (status != 0) return;
    write(t, "/A/B/FLOW/01JAN2000/1DAY/OBS/", 0, 40, 100);
    write(t, "/A/B/STAGE/01JAN2000/1DAY/OBS/", 3, 20, 200);
    write(t, "/A/B/FLOW/01JAN2000/1DAY/OBS/", 0, 300, 300);
    write(t, "/A/C/PRECIP/01JAN2000/IR-MONTH/OBS/", 2, 10, 400);
    bool found = false;
    ZDELET(t, "/A/B/STAGE/01JAN2000/1DAY/OBS/", 30, found);
    ZCLOSE(t);
}

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seed file with the journal of an update (an overwrite, a move, an
// addition) cut off at its nth write, as one pair input; false when the
// update ran whole.
bool pair_seed(const std::string& seed_file, const std::string& dir, int n, bool shared) {
    const std::string work = dir + "/pair.krd";
    std::filesystem::copy_file(seed_file, work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(work + "-journal");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (shared) ZSET("MULT", "", 0);
        std::array<int32_t, IFL_CALLER_SIZE> t{};
        int32_t status = 0;
        ZOPEN(t, work, status);
        if (status != 0) ::_exit(1);
        set_file_fault(FileCall::kWrite, n, FileFault::kCrash);
        ZMULTU(t, true, true);
        krd_whole_update(t, true);
        write(t, "/A/B/FLOW/01JAN2000/1DAY/OBS/", 0, 300, 900);
        write(t, "/A/C/PRECIP/01JAN2000/IR-MONTH/OBS/", 2, 200, 800);
        write(t, "/A/D/FLOW/01JAN2000/1DAY/OBS/", 0, 20, 700);
        krd_whole_update(t, false);
        ZMULTU(t, false, true);
        ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != kCrashStatus) return false;
    const std::vector<char> file = bytes_of(work);
    const std::vector<char> journal = bytes_of(work + "-journal");
    std::ofstream out(dir + "/pair" + (shared ? "s" : "") + std::to_string(n) + ".bin", std::ios::binary);
    out.write(krdfuzz::kPairPrefix.data(), static_cast<std::streamsize>(krdfuzz::kPairPrefix.size()));
    const auto n_file = static_cast<uint32_t>(file.size());
    for (int k = 0; k < 4; ++k) out.put(static_cast<char>((n_file >> (8 * k)) & 0xFF));
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.write(journal.data(), static_cast<std::streamsize>(journal.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    krd_init_once();
    KRDSET.MLEVEL = 0;
    const std::string dir = argv[1];
    seed(dir + "/dynamic.krd", false);
    seed(dir + "/stable.krd", true);
    for (const bool shared : {false, true})
        for (int n = 1; n < 40 && pair_seed(dir + "/dynamic.krd", dir, n, shared); ++n) {
        }
    std::filesystem::remove(dir + "/pair.krd");
    std::filesystem::remove(dir + "/pair.krd-journal");
    return 0;
}
