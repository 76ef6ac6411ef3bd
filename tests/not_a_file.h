// Names that reach something other than a regular file, for the tests of
// the files the program reads to their end: a FIFO nobody writes to (its
// reading, and some opens, wait for ever), a device whose lines never end
// (/dev/zero) and a folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

enum class NotAFile { Fifo, Device, Folder };
inline constexpr std::array kNotAFile{NotAFile::Fifo, NotAFile::Device, NotAFile::Folder};

inline const char* not_a_file_name(NotAFile kind) {
    switch (kind) {
        case NotAFile::Fifo: return "a FIFO";
        case NotAFile::Device: return "a device";
        case NotAFile::Folder: return "a folder";
    }
    return "";
}

// Makes it at path (whatever was there is removed first); false when it
// cannot be made.
inline bool make_not_a_file(const std::string& path, NotAFile kind) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    switch (kind) {
        case NotAFile::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
        case NotAFile::Device: return ::symlink("/dev/zero", path.c_str()) == 0;
        case NotAFile::Folder: return std::filesystem::create_directory(path, ec);
    }
    return false;
}

// While it stands, a call that does not end within the seconds given ends
// the test program (SIGALRM): a fault shows as a failed test, never as a
// test run that hangs.
class Deadline {
public:
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    ~Deadline() { ::alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};
