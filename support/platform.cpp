// POSIX side of the file-system seam.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/filehandle.h"

namespace {

// stat of the trimmed name; false for a name the system cannot see or a
// missing file.
bool stat_name(std::string_view name, struct stat& st) {
    std::string path;
    if (!system_name(name, path) || path.empty()) return false;
    return ::stat(path.c_str(), &st) == 0;
}

// The name of the file a link reaches (the name itself when it is none or
// cannot be resolved).
std::string followed(const std::string& name) {
    char* real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) return name;
    std::string out(real);
    std::free(real);  // NOLINT: realpath's buffer comes from malloc
    return out;
}

}  // namespace

std::string temp_directory() {
    for (const char* var : {"TMP", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            std::string dir(v);
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return dir;
        }
    }
    return "/tmp";
}

bool file_exists(std::string_view name) {
    struct stat st {};
    return stat_name(name, st) && !S_ISDIR(st.st_mode);
}

FileIdentity file_identity(std::string_view name) {
    FileIdentity id;
    struct stat st {};
    if (!stat_name(name, st)) return id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

FileReplacement::FileReplacement(std::string_view target) {
    std::string path;
    if (!system_name(target, path) || path.empty()) return;
    target_ = followed(path);
    std::string temp = target_ + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    ::close(fd);
    temp_ = std::move(temp);
}

FileReplacement::~FileReplacement() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool FileReplacement::commit() {
    if (temp_.empty()) return false;
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && HFSYNC(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
}
