// POSIX side of the file-system seam.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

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

bool real_folder(std::string_view name, int& folder, std::string& leaf, std::string& path) {
    folder = -1;
    std::string given;
    if (!system_name(name, given) || given.empty()) return false;
    std::vector<std::string> todo;  // the components still to walk, the next one last
    const auto push = [&todo](std::string_view p) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= p.size();) {
            const std::size_t slash = std::min(p.find('/', at), p.size());
            if (slash > at) parts.emplace_back(p.substr(at, slash - at));
            at = slash + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    std::vector<std::string> real;  // the real path's components so far
    const auto start = [&real](bool absolute) {
        real.clear();
        if (absolute) return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string here = real_path(".");
        if (here.empty()) return -1;
        for (std::size_t at = 1; at < here.size();) {
            const std::size_t slash = std::min(here.find('/', at), here.size());
            real.push_back(here.substr(at, slash - at));
            at = slash + 1;
        }
        return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    };
    int dir = start(given.front() == '/');
    push(given);
    int links = 0;
    const auto fail = [&dir] {
        if (dir >= 0) ::close(dir);
        return false;
    };
    while (dir >= 0 && !todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            const int up = ::openat(dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = up;
            if (!real.empty()) real.pop_back();
            continue;
        }
        struct stat st {};
        if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) return fail();
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const ssize_t n = ::readlinkat(dir, part.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return fail();
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/') {
                ::close(dir);
                dir = start(true);
            }
            push(target);
            continue;
        }
        if (todo.empty()) {
            leaf = part;
            path.clear();
            for (const std::string& r : real) path += "/" + r;
            path += "/" + part;
            folder = dir;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return fail();
        const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
        real.push_back(part);
    }
    return fail();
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
