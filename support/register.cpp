#include "support/register.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/sidefile.h"
#include "support/textfile.h"
#include "support/units.h"

namespace {

constexpr int kLineLen = 109;
constexpr int kValueLen = 99;
constexpr int kPairLen = 30;
constexpr int kFirstUnit = 40;
constexpr int kLastUnit = 70;
constexpr int32_t kFailedNumber = -9999;

enum class RegType : char { Text = 'S', Number = 'N', Remove = 'Z' };

using Key = FixedText<4>;

struct RegLine {
    Key key;
    char type = ' ';
    int32_t length = 0;
    FixedText<kValueLen> value;
};

}  // namespace

// TEMP, else TMP, else the current directory; a variable that is not set,
// too long or blank does not count.
std::string register_file_name() {
    std::string dir = ".";
    for (std::string_view var : {"TEMP", "TMP"}) {
        FixedText<kLineLen> value;
        int32_t length = 0;
        int32_t status = 0;
        ENVGET(var, value.span(), length, status);
        if (status == kEnvFound && NBLAST(value.view()) > 0) {
            dir = std::string(value.trimmed());
            break;
        }
    }
    if (dir.back() != '/') dir += '/';
    return dir + "REGISTER.FIL";
}

namespace {

Key register_key(std::string_view key) {
    Key k(key.substr(0, std::min<std::size_t>(key.size(), Key::size())));
    TOUPPR(k.span());
    return k;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Reads a stored line (short lines count as blank-padded); false when its
// length field is not a number of 0 to 99.
bool parse_line(std::string_view rec, RegLine& line) {
    int status = 0;
    line.key = rec.substr(1, 4);
    line.type = rec[6];
    line.length = TXTTOI(rec, 8, 2, status);
    line.value = rec.substr(10, kValueLen);
    return status == 0 && line.length >= 0;
}

std::string format_line(const RegLine& line) {
    std::string rec = " ";
    rec += line.key.view();
    rec += ':';
    rec += line.type;
    rec += static_cast<char>('0' + line.length / 10);
    rec += static_cast<char>('0' + line.length % 10);
    rec += ':';
    rec += line.value.view();
    return rec;
}

// The first free units of 40 .. 70, as many as units holds.
bool free_units(std::span<int> units) {
    std::size_t found = 0;
    for (int u = kFirstUnit; u <= kLastUnit && found < units.size(); ++u) {
        if (!unit_is_open(u)) units[found++] = u;
    }
    return found == units.size();
}

// Exclusive lock on the register file for the length of one operation, so
// that a run rewriting the file never loses another run's value and a reader
// never sees a half-written file. A file this process may not write is read
// without the lock. A rewrite puts a new file in the old one's place, so a
// lock granted on a file that the name no longer reaches is let go and taken
// again on the file that now has the name.
class RegisterLock {
public:
    RegisterLock(const std::string& name, bool create) {
        for (;;) {
            int32_t error = 0;
            HOPEN(name, kOpenReadWrite | (create ? kOpenCreate : 0), handle_, error);
            if (error != 0) {
                handle_ = -1;
                ok_ = !create;
                return;
            }
            locked_ = HLOCKC(handle_, kLockWait, 0, 1) == 0;
            ok_ = locked_;
            if (!locked_ || HNAMES(handle_, name)) return;
            release();
        }
    }
    ~RegisterLock() { release(); }
    RegisterLock(const RegisterLock&) = delete;
    RegisterLock& operator=(const RegisterLock&) = delete;
    bool ok() const { return ok_; }

private:
    void release() {
        if (handle_ < 0) return;
        if (locked_) HLOCKC(handle_, kLockRelease, 0, 1);
        int32_t status = 0;
        HCLOSE(handle_, status);
        handle_ = -1;
        locked_ = false;
    }

    int32_t handle_ = -1;
    bool locked_ = false;
    bool ok_ = false;
};

// Finds key's line; false when the file is missing, cannot be read (a
// device or a FIFO is not read at all), holds an unreadable line before the
// key's, or has no line for the key.
bool get_line(std::string_view key, RegLine& found) {
    const std::string name = register_file_name();
    if (!file_exists(name) || !reads_to_an_end(name)) return false;
    std::array<int, 1> unit{};
    if (!free_units(unit)) return false;
    RegisterLock lock(name, false);
    if (!lock.ok() || unit_open(unit[0], name, UnitStatus::Unknown) != 0) return false;
    const Key k = register_key(key);
    bool hit = false;
    FixedText<kLineLen> rec;
    while (!hit && unit_read(unit[0], rec.span()) == 0) {
        if (!parse_line(rec.view(), found)) break;
        hit = found.key == k;
    }
    unit_close(unit[0]);
    return hit;
}

// Rewrites the file without key's line, then with the new line unless the
// type is Remove. Every failure comes before the file is written; a name
// that reaches a device or a FIFO, or another file of the run, is a failure
// at once. The new file takes the old one's place only once whole and on
// disk: a failed write leaves every value as it was.
bool set_line(std::string_view key, RegType type, int32_t length, std::string_view value) {
    const std::string name = register_file_name();
    // Never written over another file of the run (the listing, a table).
    if (!reads_to_an_end(name) || !run_file_clash(name).empty()) return false;
    std::array<int, 1> unit{};
    if (!free_units(unit)) return false;
    RegisterLock lock(name, true);
    if (!lock.ok()) return false;
    const int reg = unit[0];

    // The lines kept, read whole before anything is written.
    const Key k = register_key(key);
    std::vector<std::string> lines;
    if (unit_open(reg, name, UnitStatus::Unknown) != 0) return false;
    bool ok = true;
    FixedText<kLineLen> rec;
    RegLine line;
    int st = 0;
    while (ok && (st = unit_read(reg, rec.span())) == 0) {
        ok = parse_line(rec.view(), line);
        if (ok && !(line.key == k)) lines.push_back(format_line(line));
    }
    ok = ok && st == kEndOfFile;
    unit_close(reg);
    if (!ok) return false;
    if (type != RegType::Remove) {
        line.key = k;
        line.type = static_cast<char>(type);
        line.length = length;
        line.value = value;
        lines.push_back(format_line(line));
    }

    FileReplacement file(name);
    if (!file.ready() || unit_open_handle(reg, file.new_handle(), name) != 0) return false;
    // Lines are stored without trailing blanks.
    for (std::size_t i = 0; ok && i < lines.size(); ++i) {
        const std::string_view text = trimmed(lines[i]);
        ok = unit_write(reg, text.empty() ? std::string_view(" ") : text) == 0;
    }
    if (ok) return file.settle_unit(reg);
    unit_close(reg);
    return false;
}

}  // namespace

void SSTR(std::string_view key, std::string_view text, int n, int& status) {
    status = -1;
    std::size_t len = n < 0 ? text.size() : std::min(static_cast<std::size_t>(n), text.size());
    len = std::min<std::size_t>(len, kValueLen);
    const std::string_view value = text.substr(0, len);
    if (has_line_break(value) || has_line_break(key.substr(0, std::min<std::size_t>(key.size(), 4)))) return;
    const RegType type = len == 0 ? RegType::Remove : RegType::Text;
    if (set_line(key, type, static_cast<int32_t>(len), value)) status = 0;
}

void GSTR(std::string_view key, std::span<char> text, int& length, int& status) {
    RegLine line;
    const bool hit = get_line(key, line) && line.type == static_cast<char>(RegType::Text);
    const std::string_view value = hit ? line.value.view() : std::string_view();
    const std::size_t n = std::min(value.size(), text.size());
    std::copy_n(value.begin(), n, text.begin());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
    length = hit ? line.length : 0;
    status = hit ? 0 : -1;
}

void SNUM(std::string_view key, int32_t i1, int32_t i2, int& status) {
    status = -1;
    if (has_line_break(key.substr(0, std::min<std::size_t>(key.size(), 4)))) return;
    // Each integer in 14 columns with at least 13 digits, after a blank.
    const std::string value = fmt("(1X,I14.13,1X,I14.13)", i1, i2).front();
    if (set_line(key, RegType::Number, kPairLen, value)) status = 0;
}

void GNUM(std::string_view key, int32_t& i1, int32_t& i2, int& status) {
    i1 = kFailedNumber;
    i2 = kFailedNumber;
    status = -1;
    RegLine line;
    if (!get_line(key, line) || line.type != static_cast<char>(RegType::Number)) return;
    int st1 = 0;
    int st2 = 0;
    const int32_t a = TXTTOI(line.value.view(), 2, 14, st1);
    const int32_t b = TXTTOI(line.value.view(), 17, 14, st2);
    if (st1 != 0 || st2 != 0) return;
    i1 = a;
    i2 = b;
    status = 0;
}
