// POSIX side of the file-system seam.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.known = true;
    id.regular = S_ISREG(st.st_mode);
    return id;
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

std::string real_path(std::string_view name) {
    std::string path;
    if (!system_name(name, path) || path.empty()) return {};
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);  // NOLINT: realpath's buffer comes from malloc
    return out;
}

bool file_exists(std::string_view name) {
    struct stat st {};
    return stat_name(name, st) && !S_ISDIR(st.st_mode);
}

FileIdentity file_identity(std::string_view name) {
    struct stat st {};
    return stat_name(name, st) ? identity_of(st) : FileIdentity{};
}

FileIdentity descriptor_identity(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? identity_of(st) : FileIdentity{};
}

bool file_begins_with(std::string_view name, std::string_view bytes) {
    struct stat st {};
    if (!stat_name(name, st) || !S_ISREG(st.st_mode)) return false;  // a device is never read here
    std::string path;
    system_name(name, path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string head(bytes.size(), '\0');
    const bool match = ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) && head == bytes;
    ::close(fd);
    return match;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

FilePlace file_place(std::string_view name) {
    FilePlace place;
    place.id = file_identity(name);
    std::string path;
    if (place.id.known || !system_name(name, path) || path.empty()) return place;
    const std::size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name that ends in "/", "." or ".." names a folder, never a new file.
    if (leaf.empty() || leaf == "." || leaf == "..") return place;
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return place;
    place.folder = identity_of(st);
    place.leaf = std::move(leaf);
    return place;
}

FilePlace descriptor_place(int fd) {
    FilePlace place;
    place.id = descriptor_identity(fd);
    return place;
}

bool same_place(const FilePlace& a, const FilePlace& b) {
    if (a.id.known || b.id.known) return a.id.regular && same_file(a.id, b.id);
    return same_file(a.folder, b.folder) && !a.leaf.empty() && a.leaf == b.leaf;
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
