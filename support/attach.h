// Command-line attachment.
//
// The program's command line is a list of KEYWORD=value words (commas
// outside quotes count as blanks). A word is split at its first "=":
// OUTPUT=a=b.txt names the file a=b.txt. A value in double quotes or
// apostrophes is the text between them, blanks, commas and "=" included
// (OUTPUT="my out.txt" names my out.txt); an argument the shell hands over
// whole with a blank in it (at its end too) is taken so. ATTACH gives each of the program's files
// or setting texts its name: the value given on the command line, a name
// typed at a prompt, or the caller's default; unless told "NOP" it opens the
// file on a unit. A command-line keyword may be abbreviated to the shortest
// beginning that no keyword attached earlier begins with. A first word "?"
// (or "??", which adds the banner) turns every ATTACH call into a row of a
// help table that ATTFIN closes, ending the run with status 0; so does a first
// word "-h" or "--help". ATTFIN, called after the last ATTACH, reports every
// command-line keyword no call used, and every word that is no KEYWORD=value,
// "?" or "??", and then ends the run with status 1.
//
// A file name is never cut: a value too long for a file name's room ends the
// run (status 1, said on standard error). A setting text keeps the beginning
// of the value that fits its length. A value's blanks at its end belong to
// it: a caller that takes the name's whole length keeps them; for one that
// keeps only the blank-padded name, a file name ending in a blank ends the
// run (status 1), since the name kept would reach another file.
//
// Messages go to the console (unit 6); answers are read from unit 5.
#pragma once

#include <array>
#include <climits>  // PATH_MAX
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "support/fixtext.h"
#include "support/platform.h"  // WholeName

// Room of the substitution table and of the keyword record.
constexpr int kAttachMaxEntries = 40;
// The room of a file name: as long as the system takes one. An ATTACH call
// whose name has this room (or more) attaches a file name.
constexpr int kAttachValueLen = PATH_MAX;
// Longest command line ATTCRK takes: room for a whole file name in every
// substitution the table holds, beside the 512 characters of other words.
constexpr int kAttachLineMax = 512 + kAttachMaxEntries * (kAttachValueLen + 16);
// Longest line ATTCLN joins (and longest argument it keeps).
constexpr int kAttachJoinMax = 2 * kAttachLineMax;
// A command-line value: one character more than a file name holds, so that a
// value too long for one is seen as such, never taken cut.
using AttachValue = TableText<kAttachValueLen + 1>;

// Options of one ATTACH call (ATTOPS).
struct AttachOptions {
    char status = 'U';  // S= letter: N "NEW", O "OLD", S "SCRATCH", other "UNKNOWN"
    char access = 'S';  // A= S sequential, D direct
    int32_t recl = 512;  // record length of direct access
    char form = 'F';    // F= F formatted, U unformatted
    char prompt = 'N';  // P= Y ask the user for the name, N do not
    bool nop = false;   // "NOP": resolve the name only, open nothing
};

// The attachment's state, kept for the whole run.
struct AttachState {
    // Substitutions from the command line (and names typed at prompts):
    // keyword upper-cased, blanked once an ATTACH call has used it.
    std::array<FixedText<80>, kAttachMaxEntries> subkey;
    std::array<AttachValue, kAttachMaxEntries> subval;
    // The whole length of each value, blanks at its end included.
    std::array<int32_t, kAttachMaxEntries> sublen{};
    int nsub = 0;
    // Keyword of every ATTACH call in call order (cut at 15 characters).
    std::array<FixedText<15>, kAttachMaxEntries> record;
    int nrecord = 0;
    int crkstatus = 0;  // what ATTCRK returned
    // Command-line words that are no KEYWORD=value substitution (ATTCRK).
    std::array<FixedText<80>, kAttachMaxEntries> stray;
    int nstray = 0;
    bool first = true;
    bool help = false;
    FixedText<132> usage;  // usage line of the help table (ATTUSE)
    int nusage = 0;
};
extern AttachState ATTCOM;

// Hands the program's arguments (argv[0] .. argv[argc-1]) to the attachment;
// main calls it first thing. Without it the command line is empty.
void set_program_arguments(int argc, const char* const* argv);

// Resolves the name of keyword's file or text into name (blank-padded to its
// declared length) and, unless options is "NOP", opens it on unit. A name of
// kAttachValueLen characters or more is a file name: a command-line value
// longer than it writes " <keyword> file name is longer than <n> characters"
// on standard error and ends the run with status 1; a shorter name (a
// setting text) takes the value's beginning. status:
// -1 the name came from the command line or a prompt; 0 the default was used;
// first call only: -2 the command line is empty, -10/-11 help mode ("?"/"??");
// positive: the open failed with that error number. whole_length (when
// given) receives the name's whole length, blanks at the end of a value
// given included; without it a file name given with a blank at its end
// writes " <keyword> file name ends in a blank, which it cannot keep:
// "<name>"" on standard error and ends the run with status 1.
void ATTACH(int unit, std::string_view keyword, std::string_view dflt,
            std::string_view options, std::span<char> name, int& status,
            int32_t* whole_length = nullptr);
// A name kept blank-padded with its whole length (as ATTACH gives it): its
// first length characters, taken whole; length 0 (never set), the name up
// to its last non-blank.
WholeName whole_name(std::string_view name, int32_t length);
// Ends the attachment: closes the help table and ends the run (status 0),
// or reports the command-line words that are no KEYWORD=value and the unused
// command-line keywords, each with " UNRECOGNIZED KEYWORD - ", and ends the
// run (status 1). Returns only when every command-line word was used.
void ATTFIN();
// Keeps up to 132 characters of text as the help table's usage line.
void ATTUSE(std::string_view text);

// Says a start-up error that ends the run: line (the whole name and the
// reason) on standard error, where a person or a scheduler looks for it; and
// the lines as the program words them on unit, unless unit is the console and
// the console is standard error's own file (one terminal, pipe or file),
// where line says it already.
// Writes: standard error, unit.
void start_up_error(std::string_view line, int unit, std::initializer_list<std::string_view> lines);
// True when the console's output (standard output) is standard error's own
// file: what one shows, the other shows too.
bool console_is_standard_error();

// Cracks the command line into keyword/value substitutions (at most maxcount;
// more ends the run): each word KEYWORD=value split at its first "=", a
// quoted value without its quotes; lengths (when given) receive each value's
// whole length. Commas outside quotes count as blanks. status 99 substitutions found, 0 none, -2 empty line,
// -10 first word "?" (or "-h", "--help"), -11 first word "??". The words that
// belong to no substitution are kept in ATTCOM.stray for ATTFIN.
// A command line longer than kAttachLineMax characters writes "Dimension
// error in ATTCRK!" and stops through ABORT.
void ATTCRK(std::span<FixedText<80>> keys, std::span<AttachValue> values, int maxcount,
            int& count, int& status, std::span<int32_t> lengths = {});
// The program's arguments from argument 1 on (ATTCL0: from argument 0),
// joined with single blanks, an argument holding a blank before its last
// non-blank enclosed in double quotes (the value of a KEYWORD=value
// argument, blanks at its end included, in quotes it does not hold); the
// first blank argument ends the list. length = the last non-blank
// position of the whole line (at most kAttachJoinMax, so that a longer line
// still reads as longer than ATTCRK takes), which may exceed text's size
// (text then holds the line's beginning).
void ATTCLN(std::span<char> text, int& length);
void ATTCL0(std::span<char> text, int& length);
// Maps the special default names: "STDIN" and "STDOUT" become "CON" (length
// 3); "SCRATCH" followed by 1 to 9 digits becomes "SCRATCH." and the number
// in at least three digits. length: in, the name's length; out, the mapped
// name's length. out is blank-padded.
void ATTSNM(std::string_view name, std::span<char> out, int& length);
// Parses an options text; items it cannot read are reported on outunit.
void ATTOPS(std::string_view options, AttachOptions& opts, int outunit);
// index = the substitution entry (1-based, 0 none) for keyword, matching
// entries whose keyword is a beginning of it at least minab characters long.
void ATTKEY(std::span<const FixedText<80>> keys, std::string_view keyword, int minab,
            int maxcount, int count, int& index);
// Opens unit on name with the options; prompts on inunit/outunit when a NEW
// file exists or an OLD one does not. name may change (a "+" dropped, a
// scratch name blanked, a name typed instead). status becomes the error number
// of a failed open.
void ATTOPU(int unit, std::string_view keyword, std::span<char> name, int inunit, int outunit,
            const AttachOptions& opts, bool defaulted, int& status);
