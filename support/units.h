// The unit table: small integer unit numbers naming open files and the
// console, as every subsystem addresses its files.
//
// Units 5 (console input) and 6 (console output) are always open. Other units
// are opened by name. Text files are sequences of records (lines); a record
// read is cut or blank-padded to the length asked, with one trailing carriage
// return stripped (files may come from Windows); records are written with a
// plain line feed. Direct-access units hold fixed-length records numbered
// from 1. A memory unit is a scratch unit that lives only in this process.
//
// Output is buffered and written in blocks: to a file, a pipe and the console
// alike. A unit writing to a terminal writes each line (each piece of a line)
// at once. Pending output of every unit is written out before a read from a
// stream (the console's input, a pipe) that may wait, by unit_flush_all
// (before a pause, a key read, a system command, the end of the run and the
// fatal stop), and when the buffer is full; so whoever reads the output, a
// person at a terminal or another program, sees it before the program waits
// for an answer, and nothing is lost when the run ends.
//
// A stream (pipe, FIFO, terminal) is written in pieces of at most PIPE_BUF
// bytes, each ending at a line's end where one is in reach, each once the
// stream polls writable, which a pipe then takes whole without waiting: the
// wait on an output is the wait for it to take more, and a stop signal can
// arrive during that wait (so a reader that stopped reading cannot keep the
// run from ending). A terminal or a socket may poll writable and still take
// less than the piece: its write is cut short after a tenth of a second (a
// timer's signal), and what it did not take waits for the next poll; the
// terminal's open file stays as the shell left it (never made
// non-blocking). A regular file, and a character device that is not a
// terminal (/dev/null), never wait: they are written in whole blocks without
// polling. While a stop-signal hold stands (an update being written) output
// never waits: what a stream cannot take at once stays pending, to go at the
// next write out after the hold.
//
// Unit 6 and the raw console writer (CWRITE on descriptor 1) share one
// buffer; a unit opened on the file standard output writes to shares its
// descriptor; and stream units (standard output, pipes, terminals) write out
// each other's pending output before they write: so lines written to one
// destination through several units keep the order in which they were
// written.
//
// Status codes: 0 success; kEndOfFile at the end of a sequential file (or a
// direct record never written); any other non-zero value is a failure.
//
// Unit numbers run from 0 to kMaxUnit; any other number fails. The table is
// meant for the program's single thread. At a normal end of the program every
// unit is flushed and closed; ABORT flushes them (unit_flush_all).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/platform.h"  // file_exists, formerly declared here

constexpr int kConsoleIn = 5;
constexpr int kConsoleOut = 6;
constexpr int kEndOfFile = -1;
constexpr int kUnitError = 1;
constexpr int kMaxUnit = 255;
// The longest record a sequential read goes through (see unit_read).
constexpr std::size_t kUnitLongestRecord = std::size_t{1} << 20;

enum class UnitStatus { Old, New, Unknown, Scratch };
enum class UnitAccess { Sequential, Direct, Append };

// Opens a file on a unit (a unit already open is closed first). "Old" needs an
// existing file, "New" one that does not exist, "Unknown" either (created when
// missing), "Scratch" a new unnamed file (the name is ignored) that never
// outlives the process. recl is the record length of a direct-access unit
// (characters, > 0) and ignored otherwise. The name is used as given (case
// kept), trailing blanks dropped (a WholeName keeps them). A file that cannot
// be written, and a FIFO opened "Old" and sequential (to be read), are
// opened for reading only; any other FIFO is opened for writing only, so the
// open waits for the FIFO's reader (a stop signal ends the wait). Sequential
// units start at the first record, Append ones after the last; the first
// sequential write ends the file after the record written (so rewriting a
// file from its start replaces its old contents). Units 5 and 6 cannot be
// opened again.
int unit_open(int unit, std::string_view name, UnitStatus status,
              UnitAccess access = UnitAccess::Sequential, int recl = 0);
int unit_open(int unit, WholeName name, UnitStatus status,
              UnitAccess access = UnitAccess::Sequential, int recl = 0);

// Opens the unit on a descriptor already open (one the caller made as a
// file must be made: a side file, support/sidefile.h), as unit_open would
// open the file of that name; the unit owns the descriptor from then on (it
// is closed also when the open fails).
int unit_open_handle(int unit, int handle, std::string_view name,
                     UnitAccess access = UnitAccess::Sequential, int recl = 0);

// Opens an in-memory scratch unit: lines written to it can be rewound and read
// back; nothing reaches the file system.
int unit_open_memory(int unit);

// Sequential read of the next record into rec: cut or blank-padded to
// rec.size() (the rest of a longer record is skipped); nread (optional)
// receives the count of the record's characters placed in rec (before padding).
// A record of more than kUnitLongestRecord characters (its carriage return
// stripped) is kUnitError, with the system error EOVERFLOW, whether it came
// from a file, a pipe or a terminal and however the system handed its bytes
// over; so is a device that never ends a line, once it has given more than
// that.
int unit_read(int unit, std::span<char> rec, int* nread = nullptr);
// Sequential read of the next record, whole (no padding); the same limit.
int unit_read_line(int unit, std::string& line);
// Direct-access read and write of record recno (1-based) of recl characters:
// a record written is cut or blank-padded to recl; a read into a rec shorter
// than recl takes the record's first characters, a longer rec is
// blank-padded. A record past the end of the file, or one inside the file
// that was never written (all NUL bytes), reads as kEndOfFile.
int unit_read_direct(int unit, int recno, std::span<char> rec);
int unit_write_direct(int unit, int recno, std::string_view rec);

// Writes one record and ends the line. Text left open on the unit by
// unit_put comes first on the same line.
int unit_write(int unit, std::string_view rec);
// Writes one record with its trailing blanks removed.
int unit_write_trimmed(int unit, std::string_view rec);
// Writes text without ending the line; the next write continues the line.
int unit_put(int unit, std::string_view text);

int unit_rewind(int unit);
// Steps back one record; after a read met the end of the file it stays at the
// end, so a following write appends.
int unit_backspace(int unit);
int unit_endfile(int unit);  // the file ends after the current record
// Writes the unit's buffered output and commits the file to disk.
int unit_flush(int unit);
// Writes the unit's buffered output to the system, without the commit to
// disk: other programs see it at once; only a crash of the machine may lose
// it. For reports and listings, which need no commit.
//
// Any write out that fails (a full disk or device, a closed output) is
// noted as a failure of the run (note_failure) and, the first time for the
// unit, told in one line on standard error naming the file and the reason.
int unit_write_out(int unit);
// The system's error (errno) of the first write out of the unit that failed
// since it was opened; 0 when none failed (or the unit is not open).
int unit_write_error(int unit);
// Ends the writing of a file through the unit: its output written out and,
// unless keep_open, the unit closed. The system's error of the first write
// out of the unit that failed (a failed close counts, EIO when it gives
// none; the unit is closed then in any case); 0 when everything went.
int unit_settle(int unit, bool keep_open = false);
// Writes the buffered output of every open unit (no commit to disk).
void unit_flush_all();
// The same at the end of the run (a normal end or the fatal stop): it waits
// for a stream that is slow to take its output also while a hold stands,
// since no update goes on after it; a stop signal can end that wait.
void unit_flush_all_at_end();
// Makes a signal that ends the process (SIGTERM, SIGINT, SIGHUP) write out
// every unit's pending output first, so a job stopped by its scheduler keeps
// its listing up to the last line written: a file's whole, a stream's as far
// as it takes it within a fifth of a second, without waiting for it beyond.
// What a unit could not write is said in one line on standard error naming
// its file, when standard error takes the line at once. Signals the process
// was started with ignored stay ignored. Called once at start-up.
void unit_write_out_on_signals();
// SIGPIPE is ignored for the rest of the run: a write to a pipe or FIFO
// whose reader has closed it fails (EPIPE) and counts as a failed write of
// that file, as a full disk's does (see unit_write_out); the run goes on.
// Called once at start-up.
// Writes: SIGPIPE's disposition.
void ignore_broken_pipes();
// True when SIGPIPE had its default action before ignore_broken_pipes: a
// command the run starts gets it back (one started with SIGPIPE ignored
// passes that on).
bool broken_pipes_were_default();

// Stop signals (SIGTERM, SIGINT, SIGHUP) wait while a hold stands: the store
// holds them from the start of an update, the creation of a file or the
// writing of a catalog to its end, so such work is never cut off half
// written. A signal that arrives meanwhile (once or more) takes effect at the
// outermost release: the pending output is written out and the process ends
// by the signal. Holds nest; each hold is matched by one release.
// Writes: the process's signal mask.
void stop_signals_hold();
void stop_signals_release();
// A hold for the lifetime of the object.
class StopSignalHold {
public:
    StopSignalHold() { stop_signals_hold(); }
    ~StopSignalHold() { stop_signals_release(); }
    StopSignalHold(const StopSignalHold&) = delete;
    StopSignalHold& operator=(const StopSignalHold&) = delete;
};
// Holds standing now (tests).
int stop_signal_holds();

// A new file being written under a temporary name, to take another's place
// once whole (support/platform.h, FileReplacement), must not outlive the
// run: a stop signal that ends the run, the fatal stop and the end of the
// run remove every such file still recorded. Make the file and record it,
// and rename it and drop it, inside one stop-signal hold, so that no stop
// finds it made and not recorded.
// stop_removes_file records the name (a relative one is found from the
// working folder, which the program never changes): its slot, or -1 when it
// cannot be recorded (a name of PATH_MAX characters or more; every slot
// taken, when as many files are being written at once).
// Writes: the table of files a stop removes.
int stop_removes_file(std::string_view name);
// Drops the record of the slot: the file was renamed or removed.
void stop_keeps_file(int slot);
// Removes every file recorded by this process, and drops the records. Safe
// in a signal handler.
void remove_stop_files();

// A system command runs for the lifetime of the object: SIGINT and SIGQUIT,
// which a person or a scheduler sends to the program or to its whole process
// group, wait for the command's return; one that came meanwhile then ends
// the run as a stop signal does (pending output written out first), by
// SIGINT (exit status 130) or by SIGQUIT (131, without a core file). A signal
// the process was started with ignored stays ignored.
// Writes: the process's signal mask and SIGQUIT's disposition (both as they
// were afterwards, unless the run ends).
class SystemCommandSignals {
public:
    SystemCommandSignals();
    ~SystemCommandSignals();
    SystemCommandSignals(const SystemCommandSignals&) = delete;
    SystemCommandSignals& operator=(const SystemCommandSignals&) = delete;

private:
    sigset_t saved_mask_{};
    struct sigaction saved_quit_{};
    bool quit_caught_ = false;
};

// While the program waits for input from a stream (keystrokes at the
// console, a terminal, a pipe or FIFO whose writer is quiet), hook runs
// about every half second, so that work the program owes others (a KRD file
// another process asks for) is done while it waits. One hook for the
// lifetime of the object (the one before comes back after); without one a
// read simply waits.
class InputWaitHook {
public:
    explicit InputWaitHook(void (*hook)());
    ~InputWaitHook();
    InputWaitHook(const InputWaitHook&) = delete;
    InputWaitHook& operator=(const InputWaitHook&) = delete;

private:
    void (*previous_)();
};
// Waits until fd has input, its end or an error to read, calling the
// installed hook while it waits; returns at once without a hook.
// Calls back: the hook of InputWaitHook.
void wait_for_input(int fd);

// Tests whether the console's output can be written, without writing to it:
// false when standard output was closed at start, is not open for writing,
// is the full device or a pipe whose reader has gone. Where the console
// carries the listing (LUOUT is the console) the line is then written, as a
// line of the listing; elsewhere nothing shows, so a run whose listing goes
// to a file writes nothing on standard output. A console that cannot be
// written is neither noted as a failure nor reported: the caller has a way
// round it.
// Reads: LUOUT. Writes: the console's output (where it carries the listing).
bool unit_console_test_line(std::string_view line);

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the program opens later takes their place: a closed input is
// an empty input. A standard output that was closed still cannot be written:
// every write out of the console's output fails (see unit_write_out).
// Called first thing at start-up.
void open_closed_standard_streams();

// Test seam: the steps of writing out a unit's pending output and of moving
// it to a larger buffer. Nothing in the program sets the hook.
enum class PendingStep {
    kWriting,      // a write out begins (a stop signal waits for its end, or for a wait of a stream)
    kGrown,        // a larger buffer is allocated
    kCopied,       // the pending bytes are copied into it
    kRepublished,  // the copy is published in place of the old buffer
    kSwapped,      // the unit holds the larger buffer, the old one goes next
    kFreed,        // the old buffer is freed
    kAppended,     // new text is appended, its length not yet published
};
// Calls hook at each step (nullptr: none).
void set_pending_step_hook(void (*hook)(PendingStep));
// Closes the unit; delete_file removes the file (scratch files always go).
int unit_close(int unit, bool delete_file = false);

bool unit_is_open(int unit);
// The name of the file connected to a unit ("" when not open). The console
// answers "CONIN$"/"CONOUT$" only when it is a terminal, else the real name
// of what standard input or output is connected to (/proc/self/fd/N target).
std::string unit_name(int unit);
// True when the unit reads from or writes to a terminal.
bool unit_is_terminal(int unit);
// The unit whose open file is the regular file `id` (the listing, the table,
// a log, the input: any file the run reads or writes through a unit), so that
// a file the run comes to write is never one of them; -1 when no unit holds
// it (a memory unit holds none; a device is never one file with another).
// The unit `except` is passed over (the one that is to take the file again).
// Reads: the unit table and the system's view of each open unit's file.
int unit_holding_file(const FileIdentity& id, int except = -1);

// Writes one line on standard error at once: what the person or the
// scheduler must see even when the listing cannot be written. Inside a
// stop-signal hold it writes only what standard error takes without waiting.
void write_standard_error(std::string_view line);

// Writes text(1 .. n) to the unit without ending the line: n = 0 writes
// nothing, n negative or beyond the text writes the whole text. Unit 6 goes
// to standard output through CWRITE.
void PUTTXT(int unit, std::string_view text, int n);
// Writes the first n bytes of the text (n is kept within the text) to the
// descriptor; written = the byte count written, negative on failure, when
// "Write Error:" and the system's error text go to standard error. Descriptor
// 1 is written through unit 6 (buffered as unit 6 is; a failure shows when
// the buffer is written out).
void CWRITE(int fd, std::string_view text, int n, int& written);
