// POSIX side of the file-system seam.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/units.h"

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

// A folder that takes no new file, or lets no other file take a file's
// place: the system's error of the attempt.
bool folder_refuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}
constexpr std::string_view kNoNewFile = " (its folder takes no new file)";
constexpr std::string_view kNoReplacing = " (its folder lets no other file take its place)";

// Opens the target to be written in place: a regular file (of one link
// when links are not followed, reached without one), for reading and
// writing, without waiting on anything; -1 with errno set.
int open_in_place(const std::string& path, bool follow_link) {
    if (!follow_link) {
        int32_t handle = -1;
        switch (HOPENPLAIN(path, true, handle)) {
        case PlainOpen::kOpened: return handle;
        case PlainOpen::kFailed: return -1;
        case PlainOpen::kMissing: errno = ENOENT; return -1;
        default: errno = EINVAL; return -1;
        }
    }
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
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

uint32_t creation_mask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<uint32_t>(mask);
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

FileReplacement::FileReplacement(std::string_view target) { open(target, true); }

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::fail(int error, std::string_view why) {
    problem_ = name_ + ": " + std::strerror(error);
    problem_ += why;
    return false;
}

bool FileReplacement::open(std::string_view target, bool follow_link) {
    discard();
    problem_.clear();
    name_ = std::string(trimmed(target));
    follow_ = follow_link;
    std::string path;
    if (!system_name(target, path) || path.empty()) {
        target_.clear();
        return fail(EINVAL);
    }
    target_ = follow_link ? followed(path) : path;
    struct stat st {};
    const bool there = (follow_link ? ::stat(target_.c_str(), &st) : ::lstat(target_.c_str(), &st)) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        problem_ = name_ + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a regular file");
        return false;
    }

    std::string temp = target_ + ".XXXXXX";
    int fd = -1;
    {
        // Made and recorded at once: no stop finds it unrecorded.
        const StopSignalHold hold;
        do fd = ::mkostemp(temp.data(), O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 && (stop_slot_ = stop_removes_file(temp)) < 0) {
            ::unlink(temp.c_str());
            ::close(fd);
            fd = -1;
            errno = EMFILE;
        }
    }
    if (fd < 0) {
        const int error = errno;
        if (!there || !folder_refuses(error)) return fail(error, folder_refuses(error) ? kNoNewFile : "");
        fd = open_in_place(target_, follow_link);
        if (fd < 0) return fail(errno, kNoNewFile);
        if (HTRUNC(fd, 0) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(e);
        }
        fd_ = fd;
        return true;
    }
    if (there) {
        // Owner and group first: a change of owner may clear the bits.
        [[maybe_unused]] const int owned = ::fchown(fd, st.st_uid, st.st_gid);
        ::fchmod(fd, st.st_mode & 0777);
    } else {
        ::fchmod(fd, 0666 & ~creation_mask());
    }
    fd_ = fd;
    temp_ = std::move(temp);
    return true;
}

int32_t FileReplacement::new_handle() const { return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

// Copies the new file into the target, which it then ends: 0, or the
// system's error. Stop signals wait: the target is never left half copied
// by one.
int FileReplacement::copy_in_place() {
    const StopSignalHold hold;
    const int out = open_in_place(target_, follow_);
    if (out < 0) return errno;
    int error = 0;
    int64_t size = 0;
    HSIZE(fd_, size);
    std::vector<std::byte> buffer(64 * 1024);
    for (int64_t at = 0; error == 0 && at < size;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(size - at, static_cast<int64_t>(buffer.size())));
        int32_t count = 0;
        HPREAD(fd_, at, buffer, n, count);
        if (count != n) {
            error = count < 0 || errno == 0 ? EIO : errno;
            break;
        }
        HPWRITE(out, at, buffer, n, count);
        if (count != n) error = errno != 0 ? errno : EIO;
        at += n;
    }
    if (size < 0) error = EIO;
    if (error == 0 && HTRUNC(out, size) != 0) error = errno;
    if (error == 0 && HFSYNC(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

bool FileReplacement::commit() {
    if (fd_ < 0) {
        if (problem_.empty()) fail(EBADF);
        return false;
    }
    if (HFSYNC(fd_) != 0) {
        const int error = errno;
        discard();
        return fail(error);
    }
    if (temp_.empty()) {
        ::close(fd_);
        fd_ = -1;
        return true;
    }
    bool renamed = false;
    int error = 0;
    {
        const StopSignalHold hold;
        renamed = std::rename(temp_.c_str(), target_.c_str()) == 0;
        error = errno;
        if (renamed) {
            stop_keeps_file(stop_slot_);
            stop_slot_ = -1;
            temp_.clear();
        }
    }
    if (renamed) {
        ::close(fd_);
        fd_ = -1;
        return true;
    }
    // The folder lets no other file take the target's place: the target
    // is written instead, when it can be.
    std::string_view why;
    if (folder_refuses(error)) {
        const int copied = copy_in_place();
        if (copied == 0) {
            discard();
            return true;
        }
        error = copied;
        why = kNoReplacing;
    }
    discard();
    return fail(error, why);
}

bool FileReplacement::settle_unit(int32_t unit, bool keep_open) {
    if (const int error = unit_settle(unit, keep_open); error != 0) {
        discard();
        return fail(error);
    }
    if (commit()) return true;
    if (keep_open) unit_close(unit);
    return false;
}

void FileReplacement::discard() {
    if (!temp_.empty()) {
        const StopSignalHold hold;
        ::unlink(temp_.c_str());
        stop_keeps_file(stop_slot_);
        stop_slot_ = -1;
        temp_.clear();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
