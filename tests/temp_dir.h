// Fresh temporary directories for tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <poll.h>
#include <unistd.h>

// Makes a new directory named prefix + six random characters in the system's
// temporary directory ($TMPDIR, else /tmp); "" when it cannot be made.
inline std::string make_temp_dir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The whole contents of a file ("" when it cannot be read).
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything read from the descriptor until its end or a failed read (of a
// pipe: until every writer has closed it). The descriptor stays open.
inline std::string descriptor_text(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// What arrives on the descriptor until its writers are gone, or until
// nothing has come for timeout_ms (a writer that hangs ends the wait).
inline std::string drain(int fd, int timeout_ms = 5000) {
    std::string out;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// A temporary directory removed with everything in it at the end of scope.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "sys") : path_(make_temp_dir(prefix)) {}
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fresh temporary directory that is the working directory while the object
// lives: at its end the old working directory comes back and the directory
// is removed.
class TempWorkDir {
public:
    explicit TempWorkDir(std::string_view prefix) : dir_(prefix), saved_(std::filesystem::current_path()) {
        if (dir_.ok()) std::filesystem::current_path(dir_.path());
    }
    ~TempWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    bool ok() const { return dir_.ok(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    std::filesystem::path saved_;
};
