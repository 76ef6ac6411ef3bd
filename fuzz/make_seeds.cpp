// Writes the fuzz target's first inputs into a directory: small KRD files
// made by the library (a hash table and direct bins; records with and
// without headers, one moved, one deleted).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/recio.h"
#include "krd/store/recwrite.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    krd_init_once();
    KRDSET.MLEVEL = 0;
    const std::string dir = argv[1];
    seed(dir + "/dynamic.krd", false);
    seed(dir + "/stable.krd", true);
    return 0;
}
