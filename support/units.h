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
// Unit 6 and the raw console writer (CWRITE on descriptor 1) share one stream,
// so console output never comes out of order.
//
// Status codes: 0 success; kEndOfFile at the end of a sequential file (or a
// direct record never written); any other non-zero value is a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr int kConsoleIn = 5;
constexpr int kConsoleOut = 6;
constexpr int kEndOfFile = -1;
constexpr int kUnitError = 1;

enum class UnitStatus { Old, New, Unknown, Scratch };
enum class UnitAccess { Sequential, Direct, Append };

// Opens a file on a unit (a unit already open is closed first). "Old" needs an
// existing file, "New" one that does not exist, "Unknown" either (created when
// missing), "Scratch" a new unnamed file deleted on close. recl is the record
// length of a direct-access unit (characters) and ignored otherwise. The name
// is used as given (case kept).
int unit_open(int unit, std::string_view name, UnitStatus status,
              UnitAccess access = UnitAccess::Sequential, int recl = 0);

// Opens an in-memory scratch unit: lines written to it can be rewound and read
// back; nothing reaches the file system.
int unit_open_memory(int unit);

// Sequential read of the next record into rec: cut or blank-padded to
// rec.size(); nread (optional) receives the record's own length before padding.
int unit_read(int unit, std::span<char> rec, int* nread = nullptr);
// Sequential read of the next record, whole (no padding).
int unit_read_line(int unit, std::string& line);
// Direct-access read and write of record recno (1-based).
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
int unit_backspace(int unit);
int unit_endfile(int unit);  // the file ends after the current record
int unit_flush(int unit);
void unit_flush_all();
// Closes the unit; delete_file removes the file (scratch files always go).
int unit_close(int unit, bool delete_file = false);

bool unit_is_open(int unit);
// The name of the file connected to a unit ("" when not open). The console
// answers "CONIN$"/"CONOUT$" only when it is a terminal, else the real name
// of what standard input or output is connected to (/proc/self/fd/N target).
std::string unit_name(int unit);
// True when the unit reads from or writes to a terminal.
bool unit_is_terminal(int unit);
bool file_exists(std::string_view name);
