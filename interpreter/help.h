// The help file and "HELP". The file "sercalc.hlp" holds, in its head, an
// index of topic tags with the byte offsets of their texts, then the texts:
//
//   line 1     "**" in columns 1-2, the marker's length n in columns 10-11
//              (two digits), the marker from column 14
//   index      one line per topic: column 1 free, the tag (8 characters,
//              upper case) in columns 2-9, the byte offset of its text in
//              columns 10-19; the index ends at the first line beginning with
//              the marker
//   texts      a topic runs from its offset up to the first line beginning
//              with "#TAG" or with the marker, or to the end of the file; a
//              line beginning "#BRE" shows as a blank line and ends a page
//
// Lines end with a line feed and are read as at most 80 bytes. Only the
// index is held in memory; a topic is reached by one seek.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/fixtext.h"

constexpr int kHelpTableSize = 256;  // slots of the program's index
constexpr int kHelpLineLen = 80;     // bytes read as one line
constexpr int kHelpTagLen = 8;

using HelpTag = FixedText<kHelpTagLen>;

// HLPTAB. For a table of size n, positions(n) holds the number of tags (at
// most n - 1) and tags(count + 1) serves as the search's sentinel.
struct HelpTable {
    int32_t HLPHND = -1;  // the help file's handle, -1 while none is open
    std::array<HelpTag, kHelpTableSize> HLPTAG;
    std::array<int32_t, kHelpTableSize> HLPPOS{};
    int32_t HLPMKL = 0;   // the marker's length
    FixedText<67> HLPMRK;
    int32_t HLPLNO = 0;   // line number within the current topic
};
extern HelpTable HLPTAB;

// Opens the file at path (or rewinds handle when it is open) and loads its
// index into positions and tags, size slots each (size >= 2). status 0; -3
// the file does not exist; the open's failure (also for a device or a FIFO,
// which is never opened: its reading might not end); -2 no header (empty, no "**",
// a marker length that does not read); -1 an offset that does not read (the
// index stays empty); a read status when the file ends inside the index; 1
// when the index had size entries or more: "PROGRAMMER ERROR - help tag array
// overflow" on the console and the first size - 1 kept.
// Reads: the help file. Writes: HLPTAB (HLPMKL, HLPMRK), the console (index
// overflow). A size below 2 stops the run (ABORT).
void HLPIDX(int32_t& handle, std::string_view path, std::span<int32_t> positions, std::span<HelpTag> tags,
            int size, int& status);

// Reads the next line of at most count bytes (count <= line.size()) into line
// (blank-padded): up to a line feed, after which the file is positioned;
// without one, what was read. length: its length (trimmed when no line feed
// ended it). status 0, or -1 at the end of the file (nothing read).
// Reads: the file of handle.
void HLPLIN(int32_t handle, std::span<char> line, int& length, int& status, int count);

// Positions the file at the text of the first tag that begins with topic
// (upper-cased, at most 8 characters). status 0; -3 an empty topic; -1 no
// such topic; when the index is full, the file's index is scanned too: -2
// the topic is not there either.
// Reads: HLPTAB (the marker), the help file. Writes: HLPTAB.HLPLNO, the
// search's sentinel tags(count + 1).
void HLPFND(int32_t handle, std::span<const int32_t> positions, std::span<HelpTag> tags, int size,
            std::string_view topic, int& status);

// The next line of the current topic; status its line number within the
// topic, or -1 (length 0) at the topic's end.
// Reads: HLPTAB (the marker), the help file. Writes: HLPTAB.HLPLNO.
void HLPNXT(int32_t handle, std::span<char> line, int& length, int& status);

// How a reader ended a topic.
enum class HelpQuit { None, Topic, Command };

// Shows one topic on unit out, each line after one blank. shown counts the
// lines of the page so far. When paging (input and output the console), a
// page of page lines, or a "#BRE" line, ends with a reply read through the
// preprocessor: blank goes on; the quit word ends the topic (quit Topic);
// another line (left pending to run next) or the end of the input ends the
// whole command (quit Command). A topic that is not found writes "ERROR ",
// the status and the topic.
// Reads: IOUNIT.IBATCH, HLPTAB, the help file. Writes: out, PSHBUF (a reply
// left pending); a topic not found is noted as a failure.
// Calls back: page replies are read through RDREPL mode 1 (the preprocessor
// runs any "!" command typed).
void HELP(int32_t in, int32_t out, std::string_view topic, int& shown, int page, HelpQuit& quit, int32_t handle,
          std::span<const int32_t> positions, std::span<HelpTag> tags, int size);

// Start-up: loads the index of the help file STFLAG.HLPNAM into HLPTAB.
// Reads: STFLAG.HLPNAM, the help file. Writes: HLPTAB.
void load_help_index();

// The "HELP" command: with no name the topic "PECMAI"; else each named topic
// in turn, "ALL" every topic in index order.
// Reads: CMDLIN, IOUNIT, HLPTAB, the help file, the console's size. Writes:
// LUOUT, PSHBUF, the preprocessor's prompt (back to "I>" at the end).
// Calls back: as HELP.
void help_command();
