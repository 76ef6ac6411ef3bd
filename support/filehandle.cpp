#include "support/filehandle.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/faultseam.h"
#include "support/fixtext.h"
#include "support/units.h"

namespace {

// One range held by a handle.
struct HeldRange {
    int64_t offset;
    int64_t length;
    bool exclusive;

    int64_t end() const { return offset + length; }
    bool overlaps(int64_t off, int64_t len) const { return offset < off + len && off < end(); }
};

// The ranges each open handle holds, so that a handle's own locks behave as
// handle locks: re-locking a held range fails and an unlock must name a range
// exactly as it was locked.
struct LockRegistry {
    std::map<int32_t, std::vector<HeldRange>> held;
};
LockRegistry& registry() {
    static LockRegistry r;
    return r;
}

void console_line(std::string_view text) {
    unit_write(kConsoleOut, "");
    unit_write(kConsoleOut, text);
}

void invalid_mode(int32_t mode) { console_line("Invalid lock mode: " + std::to_string(mode)); }

bool valid_range(int64_t offset, int64_t length) {
    return offset >= 0 && length > 0 && length <= std::numeric_limits<int64_t>::max() - offset;
}

struct flock lock_request(short type, int64_t offset, int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;  // required 0 for open-file-description locks
    return fl;
}

int ofd_lock(int32_t handle, int cmd, short type, int64_t offset, int64_t length) {
    struct flock fl = lock_request(type, offset, length);
    return fcntl(handle, cmd, &fl);
}

// Takes a lock for the handle and records it. Fails when the handle's own
// ranges forbid it (an exclusive request over anything held, or any request
// over an exclusive range held) or when the system refuses.
bool take_lock(int32_t handle, int64_t offset, int64_t length, bool exclusive, bool wait) {
    if (!valid_range(offset, length)) return false;
    auto& held = registry().held;
    if (auto it = held.find(handle); it != held.end()) {
        for (const auto& h : it->second) {
            if (h.overlaps(offset, length) && (exclusive || h.exclusive)) return false;
        }
    }
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    if (ofd_lock(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, type, offset, length) != 0) {
        return false;
    }
    held[handle].push_back({offset, length, exclusive});
    return true;
}

// Releases a range the handle holds exactly as it was locked. Parts still
// covered by the handle's other (shared) ranges stay locked.
bool release_lock(int32_t handle, int64_t offset, int64_t length) {
    auto it = registry().held.find(handle);
    if (it == registry().held.end()) return false;
    auto& mine = it->second;
    const auto hit = std::find_if(mine.begin(), mine.end(), [&](const HeldRange& h) {
        return h.offset == offset && h.length == length;
    });
    if (hit == mine.end()) return false;
    mine.erase(hit);

    // Unlock the gaps between the remaining ranges that overlap this one.
    std::vector<HeldRange> cover;
    for (const auto& h : mine) {
        if (h.overlaps(offset, length)) cover.push_back(h);
    }
    std::sort(cover.begin(), cover.end(),
              [](const HeldRange& a, const HeldRange& b) { return a.offset < b.offset; });
    bool ok = true;
    int64_t pos = offset;
    const int64_t end = offset + length;
    for (const auto& c : cover) {
        if (c.offset > pos) ok = ofd_lock(handle, F_OFD_SETLK, F_UNLCK, pos, c.offset - pos) == 0 && ok;
        pos = std::max(pos, c.end());
    }
    if (pos < end) ok = ofd_lock(handle, F_OFD_SETLK, F_UNLCK, pos, end - pos) == 0 && ok;
    if (mine.empty()) registry().held.erase(it);
    return ok;
}

// True when no other open description holds any part of the range and this
// handle holds none of it either (an exclusive try would be granted).
bool range_free(int32_t handle, int64_t offset, int64_t length) {
    if (!valid_range(offset, length)) return false;
    if (auto it = registry().held.find(handle); it != registry().held.end()) {
        for (const auto& h : it->second) {
            if (h.overlaps(offset, length)) return false;
        }
    }
    struct flock fl = lock_request(F_WRLCK, offset, length);
    if (fcntl(handle, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type == F_UNLCK;
}

// File systems whose files live on another machine.
bool remote_file_system(int64_t type) {
    constexpr int64_t kRemote[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x5346414F,  // AFS
        0x6B414653,  // kernel AFS
        0x00C36400,  // Ceph
        0x01021997,  // 9P
        0x65735546,  // FUSE
    };
    return std::find(std::begin(kRemote), std::end(kRemote), type) != std::end(kRemote);
}

// Moves up to n bytes (never more than the buffer holds) with io, going on
// through interrupted and short transfers until `least` bytes have moved
// (all n when least is negative); the bytes moved, which `moved` is told
// of first. The fault seam may refuse the call (nothing moves), cut it
// short (half the bytes move) or tear it (its first bytes move, then the
// process ends).
template <typename Byte, typename Io, typename Moved>
int32_t transfer(FileCall call, std::span<Byte> buffer, int32_t n, Io io, Moved moved, int32_t least = -1) {
    std::size_t want = std::min<std::size_t>(buffer.size(), n > 0 ? static_cast<std::size_t>(n) : 0);
    bool torn = false;
    switch (file_fault_now(call)) {
        case FileFault::kNone: break;
        case FileFault::kShort: want /= 2; break;
        case FileFault::kTorn:
            if (call != FileCall::kWrite) file_fault_end();
            torn = true;
            want = std::min(want, static_cast<std::size_t>(file_fault_cut()));
            break;
        default: return 0;
    }
    const std::size_t enough = least < 0 ? want : std::min(want, static_cast<std::size_t>(least));
    std::size_t done = 0;
    while (done < want && (done < enough || done == 0)) {
        const ssize_t r = io(buffer.data() + done, want - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    file_bytes_moved(call, static_cast<int64_t>(done));
    moved(done);
    if (torn) file_fault_end();
    return static_cast<int32_t>(done);
}

// A read tells nobody of its bytes.
constexpr auto kRead = [](std::size_t) {};

// A write tells the fault seam's recording of the bytes that reached the
// file at `offset`.
auto recorded(int32_t handle, int64_t offset, std::span<const std::byte> buffer) {
    return [=](std::size_t done) {
        if (done > 0 && file_recording()) file_record_write(handle, offset, buffer.first(done));
    };
}

// A call that moves no bytes: 0, or -1 with errno set, the fault seam's
// refusal included.
template <typename Call>
int32_t whole_call(FileCall kind, Call call) {
    if (const FileFault f = file_fault_now(kind); f == FileFault::kTorn) file_fault_end();
    else if (f != FileFault::kNone) return -1;
    int rc = 0;
    do {
        rc = call();
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

}  // namespace

void HOPEN(std::string_view name, int32_t mode, int32_t& handle, int32_t& error) {
    handle = -1;
    error = 1;
    std::string path;
    if (!system_name(name, path)) return;
    int flags = O_CLOEXEC;
    switch (mode & 3) {
        case kOpenRead: flags |= O_RDONLY; break;
        case kOpenWrite: flags |= O_WRONLY; break;
        case kOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;  // no data access: nearest is read
    }
    if ((mode & kOpenCreate) != 0) flags |= O_CREAT;
    if ((mode & kOpenDurable) != 0) flags |= O_DSYNC;
    const bool record_new = (flags & O_CREAT) != 0 && file_recording() && file_inode(path) == 0;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    handle = fd;
    error = 0;
    if (record_new) file_record_name(FileEventKind::kCreate, path, {}, file_inode(fd));
    // A descriptor number reused after an unnoticed close carries no locks.
    registry().held.erase(handle);
}

void HTEMP(std::string_view name, int32_t& handle, std::string& temp_name, int32_t& error) {
    handle = -1;
    error = 1;
    temp_name.clear();
    std::string path;
    if (!system_name(name, path)) return;
    std::string pattern = path + ".XXXXXX";
    int fd;
    do {
        fd = mkostemp(pattern.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    // mkostemp makes the file private; a file to be shared gets the usual mode.
    fchmod(fd, static_cast<mode_t>(0666 & ~creation_mask()));
    if (file_recording()) file_record_name(FileEventKind::kCreate, pattern, {}, file_inode(fd));
    handle = fd;
    error = 0;
    temp_name = pattern;
    registry().held.erase(handle);
}

int32_t HLINKNEW(std::string_view from, std::string_view to) {
    std::string a;
    std::string b;
    if (!system_name(from, a) || !system_name(to, b)) return -1;
    if (link(a.c_str(), b.c_str()) == 0) {
        if (file_recording()) file_record_name(FileEventKind::kLink, b, a, file_inode(b));
        return 0;
    }
    if (errno == EEXIST) return 1;
    // File systems without hard links: a rename that never replaces.
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) {
        if (file_recording()) file_record_name(FileEventKind::kRename, b, a, file_inode(b));
        return 0;
    }
    return errno == EEXIST ? 1 : -1;
}

int32_t HUNLINK(std::string_view name) {
    std::string path;
    if (!system_name(name, path)) return -1;
    const uint64_t file = file_recording() ? file_inode(path) : 0;
    if (unlink(path.c_str()) != 0) return -1;
    if (file_recording()) file_record_name(FileEventKind::kRemove, path, {}, file);
    return 0;
}

namespace {
// The system's name of a plain file: false, with errno EINVAL, for a name
// the system cannot take.
bool plain_name(std::string_view name, std::string& path) {
    if (system_name(name, path)) return true;
    errno = EINVAL;
    return false;
}
}  // namespace

PlainOpen HOPENPLAIN(std::string_view name, bool write, int32_t& handle, PlainFile* facts) {
    handle = -1;
    std::string path;
    if (!plain_name(name, path)) return PlainOpen::kFailed;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? PlainOpen::kMissing : PlainOpen::kFailed;
    if (S_ISLNK(named.st_mode)) return PlainOpen::kSymlink;
    if (!S_ISREG(named.st_mode)) return PlainOpen::kNotRegular;
    if (named.st_nlink != 1) return PlainOpen::kLinked;
    // O_NONBLOCK: should the name be replaced by a FIFO meanwhile, the open
    // still does not wait; fstat then tells. A regular file's reads and
    // writes never wait on it, so it stays set.
    int fd;
    do {
        fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ELOOP ? PlainOpen::kSymlink : PlainOpen::kFailed;
    struct stat opened {};
    PlainOpen found = PlainOpen::kOpened;
    if (::fstat(fd, &opened) != 0) found = PlainOpen::kFailed;
    else if (!S_ISREG(opened.st_mode)) found = PlainOpen::kNotRegular;
    else if (opened.st_nlink != 1) found = PlainOpen::kLinked;
    else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) found = PlainOpen::kNotRegular;
    if (found != PlainOpen::kOpened) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return found;
    }
    registry().held.erase(fd);
    handle = fd;
    if (facts != nullptr) {
        facts->id = FileIdentity{static_cast<uint64_t>(opened.st_dev), static_cast<uint64_t>(opened.st_ino), true, true};
        facts->size = static_cast<int64_t>(opened.st_size);
        facts->mode = static_cast<uint32_t>(opened.st_mode & 07777);
    }
    return PlainOpen::kOpened;
}

PlainOpen HCREATEPLAIN(std::string_view name, uint32_t bits, int32_t& handle) {
    handle = -1;
    std::string path;
    if (!plain_name(name, path)) return PlainOpen::kFailed;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(bits & 0777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PlainOpen::kFailed;
    // The umask may have narrowed the bits; they are the ones asked for. A
    // file made by an exclusive create that follows no link is a new
    // regular file of one link: nothing more to check.
    if (::fchmod(fd, static_cast<mode_t>(bits & 0777)) != 0) {
        const int saved = errno;
        ::unlink(path.c_str());
        ::close(fd);
        errno = saved != 0 ? saved : EINVAL;
        return PlainOpen::kFailed;
    }
    registry().held.erase(fd);
    handle = fd;
    if (file_recording()) file_record_name(FileEventKind::kCreate, path, {}, file_inode(fd));
    return PlainOpen::kOpened;
}

int32_t HUNLINKPLAIN(std::string_view name, int32_t handle) {
    std::string path;
    if (!plain_name(name, path)) return -1;
    struct stat named {};
    struct stat opened {};
    if (::lstat(path.c_str(), &named) != 0) return -1;
    if (handle < 0) opened = named;
    else if (::fstat(handle, &opened) != 0) return -1;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        errno = EBUSY;
        return -1;
    }
    if (::unlink(path.c_str()) != 0) return -1;
    if (file_recording()) file_record_name(FileEventKind::kRemove, path, {}, static_cast<uint64_t>(named.st_ino));
    return 0;
}

int32_t HMODE(int32_t handle) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 ? static_cast<int32_t>(st.st_mode & 07777) : -1;
}

int32_t HCHMOD(int32_t handle, uint32_t bits) {
    return ::fchmod(handle, static_cast<mode_t>(bits & 07777)) == 0 ? 0 : -1;
}

bool HNAMES(int32_t handle, std::string_view name) {
    std::string path;
    if (!system_name(name, path)) return false;
    struct stat named {};
    struct stat open_file {};
    return stat(path.c_str(), &named) == 0 && fstat(handle, &open_file) == 0 && named.st_dev == open_file.st_dev &&
           named.st_ino == open_file.st_ino;
}

void HCLOSE(int32_t handle, int32_t& status) {
    registry().held.erase(handle);
    // Linux releases the descriptor even when close reports EINTR.
    status = (close(handle) == 0 || errno == EINTR) ? 0 : -1;
}

void HREAD(int32_t handle, std::span<std::byte> buffer, int32_t n, int32_t& status,
           int32_t& count) {
    status = 0;
    count = transfer(
        FileCall::kRead, buffer, n, [handle](std::byte* p, std::size_t k) { return read(handle, p, k); }, kRead);
}

void HWRITE(int32_t handle, std::span<const std::byte> buffer, int32_t n, int32_t& status,
            int32_t& count) {
    status = 0;
    const int64_t at = file_recording() ? lseek(handle, 0, SEEK_CUR) : 0;
    count = transfer(
        FileCall::kWrite, buffer, n, [handle](const std::byte* p, std::size_t k) { return write(handle, p, k); },
        recorded(handle, at, buffer));
}

void HPREAD(int32_t handle, int64_t offset, std::span<std::byte> buffer, int32_t n, int32_t& count) {
    const std::byte* const start = buffer.data();
    count = transfer(
        FileCall::kRead, buffer, n,
        [=](std::byte* p, std::size_t k) { return pread(handle, p, k, static_cast<off_t>(offset + (p - start))); },
        kRead);
}

void HPREADSOME(int32_t handle, int64_t offset, std::span<std::byte> buffer, int32_t least, int32_t n,
                int32_t& count) {
    const std::byte* const start = buffer.data();
    count = transfer(
        FileCall::kRead, buffer, n,
        [=](std::byte* p, std::size_t k) { return pread(handle, p, k, static_cast<off_t>(offset + (p - start))); },
        kRead, std::max(least, 0));
}

void HPWRITE(int32_t handle, int64_t offset, std::span<const std::byte> buffer, int32_t n, int32_t& count) {
    const std::byte* const start = buffer.data();
    count = transfer(
        FileCall::kWrite, buffer, n,
        [=](const std::byte* p, std::size_t k) { return pwrite(handle, p, k, static_cast<off_t>(offset + (p - start))); },
        recorded(handle, offset, buffer));
}

int32_t HFSYNC(int32_t handle) {
    const int32_t synced = whole_call(FileCall::kSync, [handle] { return fsync(handle); });
    if (synced == 0 && file_recording()) file_record_handle(FileEventKind::kSync, handle);
    return synced;
}

int32_t HSYNCDIR(std::string_view name) {
    std::string path;
    if (!system_name(name, path)) return -1;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int32_t synced = whole_call(FileCall::kSync, [fd] { return fsync(fd); });
    const int saved = errno;
    if (synced == 0 && file_recording()) file_record_name(FileEventKind::kSyncFolder, folder, {}, 0);
    close(fd);
    errno = saved;
    return synced;
}

int32_t HTRUNC(int32_t handle, int64_t size) {
    if (size < 0) return -1;
    const int32_t cut = whole_call(FileCall::kTruncate, [=] { return ftruncate(handle, static_cast<off_t>(size)); });
    if (cut == 0 && file_recording()) file_record_handle(FileEventKind::kTruncate, handle, size);
    return cut;
}

void HSEEK8(int32_t handle, int32_t method, int64_t distance, int64_t& position,
            int32_t& status) {
    position = -1;
    status = -1;
    int whence;
    switch (method) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return;
    }
    const off_t pos = lseek(handle, static_cast<off_t>(distance), whence);
    if (pos < 0) return;
    position = pos;
    status = 0;
}

void HSEEK4(int32_t handle, int32_t method, int32_t distance, int32_t& position,
            int32_t& status) {
    int64_t pos = 0;
    HSEEK8(handle, method, distance, pos, status);
    if (status != 0) return;
    position = pos <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(pos) : -1;
}

void HSIZE(int32_t handle, int64_t& size) {
    struct stat st {};
    size = fstat(handle, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void HSIZEMODE(int32_t handle, int64_t& size, int32_t& bits) {
    struct stat st {};
    const bool known = fstat(handle, &st) == 0;
    size = known ? static_cast<int64_t>(st.st_size) : -1;
    bits = known ? static_cast<int32_t>(st.st_mode & 07777) : -1;
}

int32_t HIGH32(int64_t value) { return static_cast<int32_t>(value >> 32); }

void LOCDRV(std::string_view name, int32_t& flag) {
    flag = 0;
    const std::string_view given = trimmed(name);
    if (given.starts_with("\\\\") || given.starts_with("//")) return;
    std::string path;
    if (!system_name(given, path) || path.empty()) return;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return;
    struct statfs fs {};
    const int rc = statfs(real, &fs);
    std::free(real);  // NOLINT: realpath allocates with malloc
    if (rc != 0) return;
    flag = remote_file_system(static_cast<int64_t>(fs.f_type)) ? 0 : 1;
}

int32_t HLOCKC(int32_t handle, int32_t mode, int64_t offset, int64_t length) {
    switch (mode) {
        case kLockRelease:
            return release_lock(handle, offset, length) ? 0 : -1;
        case kLockWait:
            if (take_lock(handle, offset, length, true, true)) return 0;
            console_line("Error: Lock Failed:");
            return -1;
        case kLockTry:
            return take_lock(handle, offset, length, true, false) ? 0 : -1;
        case kLockTest:
            return range_free(handle, offset, length) ? 0 : -1;
        default:
            invalid_mode(mode);
            return -1;
    }
}

int32_t HLOCKWAITFOR(int32_t handle, int64_t offset, int64_t length, double seconds) {
    constexpr long kFirstPauseNs = 1000000;   // 1 ms, doubling
    constexpr long kLongestPauseNs = 20000000;  // 20 ms
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    long pause = kFirstPauseNs;
    for (;;) {
        errno = 0;
        if (take_lock(handle, offset, length, true, false)) return 0;
        if (errno != EAGAIN && errno != EACCES) {
            if (errno == 0) errno = EDEADLK;  // the handle's own ranges forbid it
            return -1;
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed =
            static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
        if (elapsed >= seconds) return 1;
        const timespec nap{0, pause};
        if (::nanosleep(&nap, nullptr) != 0) return -1;
        pause = std::min(pause * 2, kLongestPauseNs);
    }
}

int32_t HLOCKSHARED(int32_t handle, int64_t offset, int64_t length) {
    return take_lock(handle, offset, length, false, false) ? 0 : -1;
}

void HLOCK(int32_t handle, int32_t mode, int32_t offset, int32_t length, int32_t& status) {
    status = HLOCKC(handle, mode, offset, length);
}

int32_t IULOCK(int32_t handle, int32_t mode) {
    switch (mode) {
        case kTokenRelease:
            return release_lock(handle, 0, 1) ? 0 : -1;
        case kTokenShared:
        case kTokenExclusive:
            release_lock(handle, 0, 1);
            return take_lock(handle, 0, 1, mode == kTokenExclusive, false) ? 0 : -1;
        default:
            invalid_mode(mode);
            return -1;
    }
}

void IUSHR(int32_t handle, int32_t& status) { status = IULOCK(handle, kTokenShared); }
void IUEXC(int32_t handle, int32_t& status) { status = IULOCK(handle, kTokenExclusive); }
void IUREL(int32_t handle, int32_t& status) { status = IULOCK(handle, kTokenRelease); }

bool system_name(std::string_view name, std::string& out) {
    const std::string_view given = trimmed(name);
    if (given.find('\0') != std::string_view::npos) return false;
    out.assign(given);
    return true;
}
