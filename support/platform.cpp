// POSIX side of the file-system seam.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// The system's name of a name taken whole: false when it holds a NUL or is
// empty.
bool whole_path(WholeName name, std::string& path) {
    if (name.text.empty() || name.text.find('\0') != std::string_view::npos) return false;
    path.assign(name.text);
    return true;
}

// Links followed at most on the way to the place of a new file, as the
// system follows them when it opens a name.
constexpr int kMaxLinks = 40;

// Follows the symbolic links of path that reach no file, link by link (a
// relative target read from the link's own folder), to the name a file
// created through path would take. False when a link cannot be read or the
// chain is longer than the system follows.
bool follow_dangling_links(std::string& path) {
    for (int k = 0; k < kMaxLinks; ++k) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    return false;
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

namespace {

bool path_begins_with(const std::string& path, std::string_view bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // a device is never read here
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string head(bytes.size(), '\0');
    const bool match = ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) && head == bytes;
    ::close(fd);
    return match;
}

FilePlace place_of(const std::string& path) {
    FilePlace place;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        place.id = identity_of(st);
        return place;
    }
    std::string made = path;
    if (!follow_dangling_links(made)) return place;
    const std::size_t slash = made.rfind('/');
    std::string leaf = slash == std::string::npos ? made : made.substr(slash + 1);
    // A name that ends in "/", "." or ".." names a folder, never a new file.
    if (leaf.empty() || leaf == "." || leaf == "..") return place;
    const std::string folder = slash == std::string::npos ? "." : made.substr(0, slash + 1);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return place;
    place.folder = identity_of(st);
    place.leaf = std::move(leaf);
    return place;
}

}  // namespace

bool file_begins_with(std::string_view name, std::string_view bytes) {
    std::string path;
    return system_name(name, path) && !path.empty() && path_begins_with(path, bytes);
}

bool file_begins_with(WholeName name, std::string_view bytes) {
    std::string path;
    return whole_path(name, path) && path_begins_with(path, bytes);
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

FilePlace file_place(std::string_view name) {
    std::string path;
    if (!system_name(name, path) || path.empty()) return {};
    return place_of(path);
}

FilePlace file_place(WholeName name) {
    std::string path;
    if (!whole_path(name, path)) return {};
    return place_of(path);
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
