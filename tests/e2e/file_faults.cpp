// Preloaded into the program by the tests of replaced files: the calls on
// one file fail, or a stop signal comes while it is written. The variable
// SERCALC_FILE_FAULT says which, as "<call>:<leaf>":
//   write   every write to a file whose name (its last part) begins with
//           leaf fails with ENOSPC, as on a full disk (a new file made
//           beside it, "<leaf>.XXXXXX", included);
//   fsync   every flush of such a file fails with EIO;
//   rename  every rename onto the name leaf fails with EIO;
//   stop    SIGTERM is raised before the first write to such a file, which
//           then goes on as usual.
// Every other call is the system's own.
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The call the variable names, and the leaf.
std::string_view fault_call() {
    const char* v = std::getenv("SERCALC_FILE_FAULT");
    if (v == nullptr) return {};
    const std::string_view s(v);
    return s.substr(0, s.find(':'));
}
std::string_view fault_leaf() {
    const char* v = std::getenv("SERCALC_FILE_FAULT");
    if (v == nullptr) return {};
    const std::string_view s(v);
    const std::size_t colon = s.find(':');
    return colon == std::string_view::npos ? std::string_view() : s.substr(colon + 1);
}

std::string_view leaf_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when the call is the one armed and fd's file is the one named.
bool armed(std::string_view call, int fd) {
    if (fault_call() != call || fault_leaf().empty()) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 && leaf_of(std::string_view(path, static_cast<std::size_t>(n))).starts_with(fault_leaf());
}

bool stopped = false;

// Before a write to fd: false when it must fail (errno set).
bool write_goes(int fd) {
    if (armed("write", fd)) {
        errno = ENOSPC;
        return false;
    }
    if (!stopped && armed("stop", fd)) {
        stopped = true;
        ::raise(SIGTERM);
    }
    return true;
}

template <typename Call>
Call next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (!write_goes(fd)) return -1;
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    if (!write_goes(fd)) return -1;
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, n, off);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    if (!write_goes(fd)) return -1;
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buf, n, off);
}
extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    if (!write_goes(fd)) return -1;
    return next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, iov, count);
}
extern "C" int fsync(int fd) {
    if (armed("fsync", fd)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>("fsync")(fd);
}
extern "C" int fdatasync(int fd) {
    if (armed("fsync", fd)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>("fdatasync")(fd);
}
extern "C" int rename(const char* from, const char* to) {
    if (fault_call() == "rename" && !fault_leaf().empty() && leaf_of(to) == fault_leaf()) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    if (fault_call() == "rename" && !fault_leaf().empty() && leaf_of(to) == fault_leaf()) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}
