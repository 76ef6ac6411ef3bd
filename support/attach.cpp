#include "support/attach.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/abort.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/tokenizer.h"
#include "support/units.h"

AttachState ATTCOM;

namespace {

constexpr int kLineMax = kAttachJoinMax;   // longest joined command line
constexpr int kArgMax = kAttachJoinMax;    // longest single argument kept
constexpr int kCrackMax = kAttachLineMax;  // longest command line ATTCRK accepts
constexpr int kCrackFields = 200;
constexpr std::string_view kBanner = " ATTACH  VER 2.7 (Jan 1992)   ";

std::vector<std::string>& program_arguments() {
    static std::vector<std::string> args;
    return args;
}


// The text up to (not including) its first blank.
std::string_view up_to_blank(std::string_view s) { return s.substr(0, std::min(s.find(' '), s.size())); }

// Ends the run on a command line or an answer that cannot be used: the
// message, then exit status 1.
[[noreturn]] void stop_run(std::string_view message) {
    start_up_error(message, kConsoleOut, {message});
    end_run(1);
}

// Reads an answer typed at a prompt, cut or blank-padded to answer's length.
// End of input here cannot be answered again, so the run stops.
void read_answer(int inunit, int outunit, std::span<char> answer) {
    if (unit_read(inunit, answer) != 0) {
        constexpr std::string_view kEnd = " END OF INPUT WHILE WAITING FOR AN ANSWER";
        start_up_error(kEnd, outunit, {kEnd});
        end_run(1);
    }
}

void build_line(int from, std::span<char> text, int& length) {
    // The line is held on the heap: it may run to kLineMax characters.
    std::string work;
    const auto& args = program_arguments();
    for (std::size_t i = static_cast<std::size_t>(from); i < args.size(); ++i) {
        const std::string_view given = std::string_view(args[i]).substr(0, kArgMax);
        if (trimmed(given).empty()) break;
        // An argument holding a blank is quoted so that it stays one word. In
        // a KEYWORD=value argument only the value is quoted (and not at all
        // when it is quoted already), so the keyword is still found; its
        // blanks at the end belong to it and are quoted with it. The quote
        // is one the value does not hold, so it ends where the value does.
        const std::size_t value_eq = given.substr(0, given.find(' ')).find('=');
        const std::string_view arg = value_eq == std::string_view::npos ? trimmed(given) : given;
        std::string piece;
        if (!work.empty()) piece += ' ';
        const std::size_t blank = arg.find(' ');
        if (blank == std::string_view::npos) {
            piece += arg;
        } else {
            const std::size_t eq = arg.substr(0, blank).find('=');
            const std::size_t at = eq == std::string_view::npos ? 0 : eq + 1;
            const bool quoted = at < arg.size() && (arg[at] == '"' || arg[at] == '\'');
            const char quote = arg.find('"', at) == std::string_view::npos ? '"' : '\'';
            piece += arg.substr(0, at);
            if (!quoted) piece += quote;
            piece += arg.substr(at);
            if (!quoted) piece += quote;
        }
        const std::size_t room = static_cast<std::size_t>(kLineMax) - work.size();
        work.append(piece, 0, std::min(room, piece.size()));
    }
    length = NBLAST(work);
    set_text(text, work);
}

// Minimum abbreviation of keyword against the keywords attached before it:
// the fewest leading characters that begin none of them. 0 when even the
// whole keyword begins one of them.
int minimum_abbreviation(std::string_view keyword) {
    const std::string_view key = up_to_blank(keyword);
    if (ATTCOM.nrecord == 0) return 1;
    for (std::size_t m = 1; m <= key.size(); ++m) {
        const std::string_view lead = key.substr(0, m);
        bool taken = false;
        for (int i = 0; i < ATTCOM.nrecord && !taken; ++i) {
            taken = up_to_blank(ATTCOM.record[static_cast<std::size_t>(i)].view()).starts_with(lead);
        }
        if (!taken) return static_cast<int>(m);
    }
    return 0;
}

void programmer_warning() {
    for (std::string_view line :
         {" ** WARNING TO PROGRAMMER **",
          " THIS VERSION OF ATTACH ALLOWS ABBREVIATION OF KEYWORDS. THERE",
          " COULD BE A COLLISION OF KEYWORDS AND ABBREVIATION OF KEYWORDS",
          " IN YOUR CALLS TO ATTACH.  EITHER CHANGE THE KEYWORD OR",
          " REARRANGE THE CALLS SO THAT THE SHORTER OF THE CONFLICTING",
          " KEYWORDS APPEAR EARLIER."}) {
        unit_write(kConsoleOut, line);
    }
}

void help_header(int crkstatus) {
    if (ATTCOM.nusage > 0) unit_write(kConsoleOut, " " + std::string(ATTCOM.usage.view().substr(0, static_cast<std::size_t>(ATTCOM.nusage))));
    // The banner text begins with a blank of its own, after the line's.
    if (crkstatus == -11) unit_write(kConsoleOut, " " + std::string(kBanner));
    write_fmt(kConsoleOut, "(T5,A,T15,A,T32,A,T42,A,T50,A)", "UNIT", "KEYWORD", "*ABREV", "**MAX", "DEFAULT");
}

// Keeps the command-line words that are no part of a KEYWORD=value
// substitution (a quoted word whole); "?" and "??" after the first word are
// ignored. ATTFIN reports them.
void note_stray_words(std::string_view text, const std::vector<bool>& taken) {
    ATTCOM.nstray = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || taken[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        if (text[i] == '"' || text[i] == '\'') {
            const std::size_t close = text.find(text[i], i + 1);
            end = close == std::string_view::npos ? text.size() : close + 1;
        }
        while (end < text.size() && text[end] != ' ' && !taken[end]) ++end;
        const std::string_view word = text.substr(i, end - i);
        if (word != "?" && word != "??" && ATTCOM.nstray < kAttachMaxEntries) {
            ATTCOM.stray[static_cast<std::size_t>(ATTCOM.nstray++)] = word;
        }
        i = end;
    }
}

// A value longer than the file name it is for (its blanks at the end
// counted, length its whole length) ends the run: a name cut to fit would
// reach another file.
void refuse_cut_file_name(std::string_view keyword, std::string_view value, int32_t length, std::size_t room) {
    const auto whole = static_cast<std::size_t>(std::max(NBLAST(value), length));
    if (room < static_cast<std::size_t>(kAttachValueLen) || whole <= room) return;
    write_standard_error(" " + std::string(keyword) + " file name is longer than " + std::to_string(room) +
                         " characters");
    end_run(1);
}

// A file name given with blanks at its end, to a caller that keeps only the
// blank-padded name, ends the run: the name kept would reach another file.
void refuse_lost_blanks(std::string_view keyword, std::string_view value, int32_t length, std::size_t room) {
    if (room < static_cast<std::size_t>(kAttachValueLen) || length <= NBLAST(value)) return;
    const std::string line = " " + std::string(keyword) + " file name ends in a blank, which it cannot keep: \"" +
                             std::string(value.substr(0, static_cast<std::size_t>(length))) + "\"";
    write_standard_error(line);
    end_run(1);
}

// Commas count as blanks, except inside quotes: a quote (double or
// apostrophe) that begins a word or a value runs to the next quote of its
// kind, or to the end of the line, as ATTCRK reads a quoted value.
void commas_to_blanks(std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool begins = i == 0 || line[i - 1] == ' ' || line[i - 1] == '=' || line[i - 1] == ',';
        if ((c == '"' || c == '\'') && begins) {
            const std::size_t close = line.find(c, i + 1);
            if (close == std::string::npos) return;
            i = close;
        } else if (c == ',') {
            line[i] = ' ';
        }
    }
}

// Takes one more substitution entry; the table holds kAttachMaxEntries.
int new_entry() {
    if (ATTCOM.nsub >= kAttachMaxEntries) stop_run("TO MANY FILE SUBSTITUTIONS ON COMMAND LINE");
    return ATTCOM.nsub++;
}

}  // namespace

void set_program_arguments(int argc, const char* const* argv) {
    auto& args = program_arguments();
    args.clear();
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
}

void ATTCLN(std::span<char> text, int& length) { build_line(1, text, length); }

void ATTCL0(std::span<char> text, int& length) { build_line(0, text, length); }

void ATTCRK(std::span<FixedText<80>> keys, std::span<AttachValue> values, int maxcount,
            int& count, int& status, std::span<int32_t> lengths) {
    const int room = std::min({maxcount, static_cast<int>(keys.size()), static_cast<int>(values.size())});
    for (int i = 0; i < room; ++i) {
        keys[static_cast<std::size_t>(i)] = "";
        values[static_cast<std::size_t>(i)] = "";
    }
    std::fill(lengths.begin(), lengths.end(), 0);
    count = 0;
    ATTCOM.nstray = 0;

    // The line is held on the heap: it may run to kCrackMax characters.
    std::string line(static_cast<std::size_t>(kCrackMax), ' ');
    int length = 0;
    ATTCLN(line, length);
    if (length > kCrackMax) {
        unit_write(kConsoleOut, "Dimension error in ATTCRK!");
        ABORT();
    }
    commas_to_blanks(line);

    TOKTAB table{};
    std::array<int, kCrackFields> first{}, flen{}, eclass{}, ecode{};
    int nfield = -kCrackFields;
    LINTOK(line, 1, kCrackMax, nfield, first, flen, eclass, ecode, table);
    if (nfield == 0) {
        status = -2;
        return;
    }
    const std::string_view text = line;
    const auto start = static_cast<std::size_t>(first[0] - 1);
    const std::string_view first_field = text.substr(start, static_cast<std::size_t>(flen[0]));
    if (text[start] == '?' || first_field == "-h" || first_field == "--help") {
        status = first_field == "??" ? -11 : -10;
        return;
    }
    // Columns that belong to a substitution; a word elsewhere is unrecognized.
    std::vector<bool> taken(text.size(), false);

    // Each "=" outside a value already taken begins a substitution: the
    // keyword is the word before it, the value starts at the first non-blank
    // after it. A value in quotes (double quotes or apostrophes) is the text
    // between them, blanks and "=" included (an unclosed quote runs to the
    // end of the line); any other value runs up to the next blank, "="
    // included, so a word is split at its first "=" only (OUTPUT=a=b.txt
    // names a=b.txt). A word with an "=" that follows a keyword's "=" across
    // blanks is a substitution of its own, the keyword's value then empty.
    status = 0;
    std::size_t pos = start;
    while ((pos = text.find('=', pos)) != std::string_view::npos) {
        std::size_t kend = pos;
        while (kend > start && text[kend - 1] == ' ') --kend;
        std::size_t kbeg = kend;
        while (kbeg > start && text[kbeg - 1] != ' ' && text[kbeg - 1] != '=') --kbeg;

        std::size_t vbeg = pos + 1;
        while (vbeg < text.size() && text[vbeg] == ' ') ++vbeg;
        std::size_t vend = vbeg;
        std::string_view value;
        if (vbeg < text.size() && (text[vbeg] == '\'' || text[vbeg] == '"')) {
            const std::size_t close = text.find(text[vbeg], vbeg + 1);
            vend = close == std::string_view::npos ? static_cast<std::size_t>(NBLAST(text)) : close + 1;
            const std::size_t inner_end = close == std::string_view::npos ? vend : close;
            value = text.substr(vbeg + 1, inner_end - vbeg - 1);
        } else {
            while (vend < text.size() && text[vend] != ' ') ++vend;
            value = text.substr(vbeg, vend - vbeg);
            if (vbeg > pos + 1 && value.find('=') != std::string_view::npos) {
                vend = pos + 1;
                value = {};
            }
        }

        if (count >= room) stop_run("TO MANY FILE SUBSTITUTIONS ON COMMAND LINE");
        FixedText<80>& key = keys[static_cast<std::size_t>(count)];
        key = text.substr(kbeg, kend - kbeg);
        TOUPPR(key.span());
        values[static_cast<std::size_t>(count)] = value;
        if (static_cast<std::size_t>(count) < lengths.size()) {
            lengths[static_cast<std::size_t>(count)] = static_cast<int32_t>(value.size());
        }
        ++count;
        status = 99;
        std::fill(taken.begin() + static_cast<std::ptrdiff_t>(kbeg), taken.begin() + static_cast<std::ptrdiff_t>(vend),
                  true);
        pos = vend;
    }
    note_stray_words(text, taken);
}

void ATTSNM(std::string_view name, std::span<char> out, int& length) {
    const std::string_view given =
        name.substr(0, std::min(static_cast<std::size_t>(std::max(length, 0)), name.size()));
    const std::string_view trim = trimmed(given);
    set_text(out, given);
    if (trim == "STDIN" || trim == "STDOUT") {
        set_text(out, "CON");
        length = 3;
        return;
    }
    constexpr std::string_view kScratch = "SCRATCH";
    if (!trim.starts_with(kScratch)) return;
    const std::string_view digits = trim.substr(kScratch.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return;
    }
    // The number in at least three digits, leading zeros added.
    std::string number = std::to_string(std::atol(std::string(digits).c_str()));
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    const std::string mapped = "SCRATCH." + number;
    set_text(out, mapped);
    length = static_cast<int>(mapped.size());
}

void ATTOPS(std::string_view options, AttachOptions& opts, int outunit) {
    opts = AttachOptions{};
    const int last = NBLAST(options);
    if (last == 0) return;
    const int firstnb = FWNOT(options, " ");
    const std::string_view body = options.substr(static_cast<std::size_t>(firstnb - 1),
                                                 static_cast<std::size_t>(last - firstnb + 1));
    if (body == "NOP") {
        opts.nop = true;
        return;
    }

    // Items separated by single blanks: commas count as blanks, and blanks
    // next to a blank, "/" or "=" go.
    std::string text(body);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::string norm;
    const auto joins = [](char c) { return c == ' ' || c == '/' || c == '='; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            const bool before = !norm.empty() && joins(norm.back());
            const bool after = i + 1 < text.size() && joins(text[i + 1]);
            if (before || after || norm.empty()) continue;
        }
        norm += text[i];
    }

    TOKTAB table{};
    TOKINI(1, " ", 1, 1, table);
    TOKINI(2, "", 1, 0, table);
    TOKINI(3, "", 1, 0, table);
    std::array<int, kCrackFields> first{}, flen{}, eclass{}, ecode{};
    int nitem = -kCrackFields;
    LINTOK(norm, 1, static_cast<int>(norm.size()), nitem, first, flen, eclass, ecode, table);

    for (int k = 0; k < nitem; ++k) {
        const std::string_view item = std::string_view(norm).substr(
            static_cast<std::size_t>(first[static_cast<std::size_t>(k)] - 1),
            static_cast<std::size_t>(flen[static_cast<std::size_t>(k)]));
        if (item.size() < 2) continue;
        const std::string_view key = item.substr(0, 2);
        const char letter = item.size() > 2 ? item[2] : ' ';
        bool bad = false;
        if (key == "S=") {
            opts.status = letter;
        } else if (key == "A=") {
            if (letter == 'S') {
                opts.access = 'S';
            } else if (letter == 'D') {
                opts.access = 'D';
                const std::size_t slash = item.find('/');
                if (slash != std::string_view::npos) {
                    std::string_view rest = item.substr(slash + 1);
                    rest = rest.substr(0, std::min(rest.find('/'), rest.size()));
                    int st = -1;
                    const int32_t recl = rest.empty() || rest.size() > 9
                                             ? -1
                                             : TXTTOI(rest, 1, static_cast<int>(rest.size()), st);
                    if (st == 0 && recl > 0) {
                        opts.recl = recl;
                    } else {
                        bad = true;
                    }
                }
            } else {
                bad = true;
            }
        } else if (key == "F=") {
            if (letter == 'U' || letter == 'F') {
                opts.form = letter;
            } else {
                bad = true;
            }
        } else if (key == "P=") {
            if (letter == 'Y' || letter == 'N') {
                opts.prompt = letter;
            } else {
                bad = true;
            }
        }
        if (bad) {
            unit_write(outunit, " UNRECOGNIZED ARGUMENT: [" + std::string(key) + letter +
                                    "] IN CALL TO ATTACH.DEFAULT USED.)");
        }
    }
}

void ATTKEY(std::span<const FixedText<80>> keys, std::string_view keyword, int minab,
            int maxcount, int count, int& index) {
    index = 0;
    const std::string_view key = up_to_blank(keyword);
    const int n = std::min({maxcount, count, static_cast<int>(keys.size())});
    for (int i = 0; i < n; ++i) {
        const std::string_view entry = up_to_blank(keys[static_cast<std::size_t>(i)].view());
        if (entry.empty() || static_cast<int>(entry.size()) < minab || !key.starts_with(entry)) {
            continue;
        }
        index = i + 1;
        if (entry.size() == key.size()) return;
        // An abbreviation: a later entry giving the whole keyword wins.
        for (int j = i + 1; j < n; ++j) {
            if (up_to_blank(keys[static_cast<std::size_t>(j)].view()) == key) {
                index = j + 1;
                return;
            }
        }
    }
}

void ATTOPU(int unit, std::string_view keyword, std::span<char> name, int inunit, int outunit,
            const AttachOptions& opts, bool defaulted, int& status) {
    (void)keyword;
    UnitStatus ustatus = UnitStatus::Unknown;
    if (opts.status == 'N') ustatus = UnitStatus::New;
    if (opts.status == 'O') ustatus = UnitStatus::Old;
    if (opts.status == 'S') ustatus = UnitStatus::Scratch;
    UnitAccess access = opts.access == 'D' ? UnitAccess::Direct : UnitAccess::Sequential;

    const std::string_view given(name.data(), name.size());
    if (given.starts_with("SCRATCH.")) {
        ustatus = UnitStatus::Scratch;
        set_text(name, "");
    }
    bool append = false;
    if (!name.empty() && name[0] == '+') {
        const std::string rest(given.substr(1));
        set_text(name, rest);
        if (access == UnitAccess::Direct) {
            stop_run(" ERROR ** CANNOT APPEND TO A DIRECT ACCESS FILE: " + std::string(trimmed(rest)));
        }
        access = UnitAccess::Append;
        append = true;
    }

    const auto current = [&] { return std::string(trimmed(std::string_view(name.data(), name.size()))); };
    bool existed = false;
    if (ustatus != UnitStatus::Scratch) {
        existed = file_exists(current());
        if (ustatus == UnitStatus::New && !defaulted && !append && current() != "CON") {
            while (file_exists(current())) {
                unit_write(outunit, " [" + current() + "] ALREADY EXISTS...DO YOU WISH TO OVERWRITE IT? ");
                FixedText<3> answer;
                read_answer(inunit, outunit, answer.span());
                if (answer.at(1) == 'Y') break;
                if (answer.at(1) == 'N') {
                    unit_write(outunit, " ENTER NEW FILE NAME: ");
                    read_answer(inunit, outunit, name);
                } else {
                    unit_write(outunit, " UNRECOGNIZED RESPONSE");
                }
            }
            existed = file_exists(current());
        }
        if (ustatus == UnitStatus::Old) {
            while (current() != "CON" && !file_exists(current())) {
                unit_write(outunit, " OPEN STATUS IS OLD BUT FILE [" + current() + "] DOES NOT EXIST");
                unit_write(outunit, "");
                unit_write(outunit, " ENTER ANOTHER FILE NAME: ");
                read_answer(inunit, outunit, name);
            }
            existed = true;
        }
    }

    // The console is always open on units 5 and 6; there is no file to open.
    if (ustatus != UnitStatus::Scratch && current() == "CON") return;

    int err = 0;
    if (ustatus == UnitStatus::Scratch) {
        err = unit_open(unit, "", UnitStatus::Scratch, access, opts.recl);
    } else {
        err = unit_open(unit, current(), UnitStatus::Unknown, access, opts.recl);
    }
    if (err != 0) {
        err = std::abs(err);
        write_fmt(outunit, "(A,I5,A,I4)", " : ERROR: NUMBER ", err, " WHILE TRYING TO OPEN UNIT", unit);
        status = err;
        return;
    }
    if (ustatus != UnitStatus::Scratch && !existed && !defaulted) {
        unit_write(outunit, " : WARNING: FILE GENERATED -- " + current());
    }
}

void ATTACH(int unit, std::string_view keyword, std::string_view dflt, std::string_view options,
            std::span<char> name, int& status, int32_t* whole_length) {
    status = 0;
    FixedText<80> resolved;
    int rlen = NBLAST(dflt);
    ATTSNM(dflt, resolved.span(), rlen);
    set_text(name, "");

    if (ATTCOM.first) {
        ATTCOM.first = false;
        ATTCOM.nrecord = 0;
        ATTCRK(ATTCOM.subkey, ATTCOM.subval, kAttachMaxEntries, ATTCOM.nsub, ATTCOM.crkstatus, ATTCOM.sublen);
        status = ATTCOM.crkstatus;
        if (status == -10 || status == -11) {
            ATTCOM.help = true;
            help_header(status);
        }
    }

    int minab = minimum_abbreviation(keyword);
    if (minab == 0) {
        programmer_warning();
        minab = 1;
    }
    if (ATTCOM.nrecord >= kAttachMaxEntries) stop_run(" TOO MANY KEYWORDS IN CALLS TO ATTACH");
    ATTCOM.record[static_cast<std::size_t>(ATTCOM.nrecord++)] = keyword;

    AttachOptions opts;
    ATTOPS(options, opts, kConsoleOut);

    const std::string_view resolved_text = resolved.view().substr(0, static_cast<std::size_t>(std::max(rlen, 1)));
    if (ATTCOM.help) {
        const std::string_view abbrev = keyword.substr(0, static_cast<std::size_t>(minab));
        const auto length = static_cast<int64_t>(name.size());
        if (opts.nop) {
            write_fmt(kConsoleOut, "(T6,A,T15,A,T32,A,T40,I5,T50,A)", "NOP", keyword, abbrev, length, resolved_text);
        } else {
            write_fmt(kConsoleOut, "(T6,I3,T15,A,T32,A,T40,I5,T50,A)", unit, keyword, abbrev, length, resolved_text);
        }
        return;
    }

    bool named = false;
    if (status > -2) {
        int index = 0;
        ATTKEY(ATTCOM.subkey, keyword, minab, kAttachMaxEntries, ATTCOM.nsub, index);
        if (index > 0) {
            const auto i = static_cast<std::size_t>(index - 1);
            const std::string_view value = ATTCOM.subval[i].view();
            // A value of blanks only names nothing.
            if (NBLAST(value) == 0) ATTCOM.sublen[i] = 0;
            refuse_cut_file_name(keyword, value, ATTCOM.sublen[i], name.size());
            if (whole_length == nullptr) {
                refuse_lost_blanks(keyword, value, ATTCOM.sublen[i], name.size());
            } else {
                *whole_length = ATTCOM.sublen[i];
            }
            set_text(name, value);
            ATTCOM.subkey[i] = "";
            status = -1;
            named = true;
        } else {
            status = 0;
        }
    }

    if (!named && opts.prompt == 'Y') {
        const std::string what = opts.nop ? " ENTER THE CHARACTER STRING FOR " : " ENTER THE FILENAME FOR ";
        unit_write(kConsoleOut, what + std::string(keyword) + " [" + std::string(resolved_text) + "] ");
        const int entry = new_entry();
        std::string answer(name.size(), ' ');
        read_answer(kConsoleIn, kConsoleOut, answer);
        const std::string_view typed = up_to_blank(answer);
        if (NBLAST(answer) > 0 && typed != trimmed(resolved_text)) {
            ATTCOM.subval[static_cast<std::size_t>(entry)] = answer;
            ATTCOM.sublen[static_cast<std::size_t>(entry)] = NBLAST(answer);
            if (whole_length != nullptr) *whole_length = NBLAST(answer);
            set_text(name, answer);
            status = -1;
            named = true;
        }
    }

    if (!named) {
        set_text(name, resolved.view().substr(0, static_cast<std::size_t>(rlen)));
        if (whole_length != nullptr) *whole_length = NBLAST(std::string_view(name.data(), name.size()));
    }
    if (!opts.nop) ATTOPU(unit, keyword, name, kConsoleIn, kConsoleOut, opts, !named, status);
}

WholeName whole_name(std::string_view name, int32_t length) {
    if (length <= 0) return WholeName{trimmed(name)};
    return WholeName{name.substr(0, std::min(name.size(), static_cast<std::size_t>(length)))};
}

void ATTFIN() {
    ATTCOM.nrecord = 0;
    if (ATTCOM.help) {
        unit_write(kConsoleOut, "");
        write_fmt(kConsoleOut, "(T5,A/T5,A)", "* ABREV - SHORTEST ABBREVIATION ALLOWED FOR KEYWORD",
                  "** MAX - MAXIMUM # OF CHARACTERS FOR FILENAME (OR STRING)");
        end_run(0);
    }
    bool unused = false;
    const auto unrecognized = [&](std::string_view word) {
        const std::string line = " UNRECOGNIZED KEYWORD - " + std::string(word);
        start_up_error(line, kConsoleOut, {line});
        unused = true;
    };
    for (int i = 0; i < ATTCOM.nstray; ++i) unrecognized(ATTCOM.stray[static_cast<std::size_t>(i)].trimmed());
    for (int i = 0; i < ATTCOM.nsub; ++i) {
        const std::string_view key = trimmed(ATTCOM.subkey[static_cast<std::size_t>(i)].view());
        if (!key.empty()) unrecognized(key);
    }
    if (unused) end_run(1);
}

bool console_is_standard_error() { return same_file(descriptor_identity(1), descriptor_identity(2)); }

void start_up_error(std::string_view line, int unit, std::initializer_list<std::string_view> lines) {
    write_standard_error(line);
    if (unit == kConsoleOut && console_is_standard_error()) return;
    for (const std::string_view l : lines) unit_write(unit, l);
}

void ATTUSE(std::string_view text) {
    ATTCOM.usage = text;
    ATTCOM.nusage = static_cast<int>(std::min<std::size_t>(text.size(), 132));
}
