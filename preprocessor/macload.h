// The macro file and macro loading: a macro's lines, its arguments put in
// place of its formal names, go into the macro buffer ahead of the lines
// still pending.
#pragma once

#include <span>
#include <string_view>

#include "preprocessor/pcmdline.h"

// Outcome of PMLOAD.
enum class MacroLoad {
    Loaded,
    NotConnected,  // no macro file: framed error written, FMACRO off
    NotFound,      // message written after which the buffer is unchanged
    Overflow,      // message written, every pending line dropped, FMACRO off
};

// Longest macro name.
constexpr int kMacroNameLen = 8;

// Loads the macro named by the first 8 characters of name (matched in upper
// case) from the macro file into MACBUF, its arguments taken from the
// invoking command line PRDCOM.LINE and its words in PFLDTB.
// Reads: PRDCOM (LINE, IUMAC), PFLDTB, the macro file (rewound). Writes:
// MACBUF (lines and MACPTR), PRDCOM.FMACRO (off when the load fails);
// messages on IUOUT. A macro not found, a file not connected and an overflow
// are noted as failures (note_failure); a macro not found also pauses 2
// seconds.
MacroLoad PMLOAD(std::string_view name);

// Puts the actual arguments (words 3.. of the invoking line) in place of the
// formal names (words 3.. of the header) in one macro line; the result is cut
// at column 132.
void PMARGS(std::span<char> line, std::string_view header, const CommandFields& hfields,
            std::string_view invoking, const CommandFields& ifields);

// Macro-file lines: "MACRO " and "ENDMACRO " in any case (a line's end counts
// as blanks).
bool is_macro_header(std::string_view rec);
bool is_macro_end(std::string_view rec);
// True when rec is a header line naming the macro name: the header's name
// equals the first 8 characters of name, both in upper case. A header name
// longer than 8 characters never matches.
bool names_macro(std::string_view rec, std::string_view name);

// The framed " *** Error:  PREAD Macro File Not Connected ***".
// Writes: IUOUT; notes a failure (note_failure).
void macro_file_not_connected();
