// The preprocessor command line being run, as every command handler sees
// it: its words PFLDTB, the command's own state PCMDST, and the helpers the
// handlers share (a word, the split of a line into words, the invalid-command
// message, the options of a word, the screen stubs).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/fixtext.h"

constexpr int kPcmdMaxWords = 20;

// PFLDTB: the words of the current command line (also read by PMLOAD). Word
// k (1-based) is at index k - 1; a quoted word's columns exclude its quotes.
struct CommandFields {
    int32_t start = 1;  // column where the parse began
    int count = 0;      // words found, at most 20
    std::array<int, kPcmdMaxWords> first{};
    std::array<int, kPcmdMaxWords> length{};
    // Class and code of what ended the word, as the tokenizer gives them (a
    // plain word ended by the next word's opening quote shows the quote).
    std::array<int, kPcmdMaxWords> dclass{};
    std::array<int, kPcmdMaxWords> dcode{};
    std::array<int, kPcmdMaxWords> last{};
    // The word itself stands in quotes.
    std::array<bool, kPcmdMaxWords> enclosed{};

    // Word k of line (empty when there is none).
    std::string_view word(std::string_view line, int k) const;
    bool quoted(int k) const { return k >= 1 && k <= count && enclosed.at(static_cast<std::size_t>(k - 1)); }
};
extern CommandFields PFLDTB;

// PCMD's own state besides PFLDTB: the option string, the command word and
// the "=" flag of the current command line (the minus flag is PRDCOM.FMINUS).
struct CommandState {
    FixedText<8> options;
    FixedText<8> word;
    bool equal = false;
    bool again = false;         // a handler rewrote LINE: process it again at once
    bool raw_line_run = false;  // KBLINE.S already ran the raw line in this call
};
extern CommandState PCMDST;

// Asks PCMD to process PRDCOM.LINE again once the current handler returns.
// Writes: PCMDST.again.
void pcmd_again();

// Splits line(start .. start+ncols-1) into at most 20 words by the
// preprocessor's field rules: blanks separate words, , = / > ( ) are
// delimiters, a quoted string is one word.
// Reads: the preprocessor's own tokenizer table (built at first use).
void pcmd_split(std::string_view line, int start, int ncols, CommandFields& fields);
// Word k of the current command line.
// Reads: PFLDTB, PRDCOM.LINE.
std::string_view pcmd_word(int k);
// " Invalid PREAD command" on the output unit.
// Writes: IUOUT; notes a failure (note_failure).
void pcmd_invalid();

// True when the letter occurs in the option string (exact comparison).
bool POPTIN(std::string_view options, char letter);
// Splits the word text(first .. first+length-1) of a line at its first ".":
// options = the characters after it (cut or padded to 8), the "." and what
// follows are blanked in the line, count = the characters blanked.
void PWDOPT(std::span<char> line, int first, int length, FixedText<8>& options, int& count);

// Screen stubs: " PREAD Screens object not loaded!" on the console.
void PSCRN1();
void PSCRN2();
void PSCRN3();
