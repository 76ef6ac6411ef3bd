// Preloaded into the program by the flush test: the first flush of a KRD
// file (a name ending in ".krd") fails with EIO, as a disk that lost a
// write-back reports it once; every flush after it, and of any other file,
// is the system's own.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool failed_once = false;

bool krd_file(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 4 && std::memcmp(path + n - 4, ".krd", 4) == 0;
}

template <typename Call>
int flush(int fd, const char* name) {
    if (!failed_once && krd_file(fd)) {
        failed_once = true;
        errno = EIO;
        return -1;
    }
    const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
    return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return flush<int (*)(int)>(fd, "fsync"); }
extern "C" int fdatasync(int fd) { return flush<int (*)(int)>(fd, "fdatasync"); }
