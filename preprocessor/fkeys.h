// Function keys: single characters standing for texts of up to 80
// characters, kept in the function-key file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/fixtext.h"

constexpr int32_t kMaxKeys = 50;
constexpr int32_t kKeyTextLen = 80;

// FKTAB: the defined keys, key k (1-based) at place k - 1.
struct FunctionKeys {
    int32_t NFKEY = 0;
    std::array<int32_t, kMaxKeys> FKLEN{};
    FixedText<kMaxKeys> FKCHR;
    std::array<FixedText<kKeyTextLen>, kMaxKeys> FKTXT;
};
extern FunctionKeys FKTAB;

// Loads the function-key file NMFUN into FKTAB; status = the open status (0
// when the file was opened or there is none). A name that is there but
// cannot be read as a text file (a folder, a device, a FIFO) loads no keys,
// after the warning (file_access_warning).
// Reads: PRDCOM (IUFUN, NMFUN, PSPCH), the function-key file. Writes: FKTAB,
// the function character PRDCOM.PSPCH(4); messages on IUOUT, note_failure.
// A blank function character on the file's first line stops the run
// (ABORT).
void PFKLOD(int& status);
// One expansion pass over PRDCOM.LINE: FXDONE false when a key was replaced,
// FXTRNC true when the line was cut at 132 characters.
// Reads: FKTAB, PRDCOM (LINLEN, PSPCH, FFUNC). Writes: PRDCOM (LINE, FXDONE,
// FXTRNC).
void PFKEXP();
// Defines (n > 0), empties (n = 0) or deletes (n < 0) key with text(1 .. n)
// and writes the function-key file again. A 51st key is refused with a
// message.
// Reads: PRDCOM (IUFUN, NMFUN, PSPCH). Writes: the function-key file
// (replaced whole, or the new key appended), then FKTAB; a file that cannot
// be written (or is a device or a FIFO) leaves FKTAB as it was, after the
// warning on IUOUT; a refused key or file notes a failure (note_failure).
// A key file that is another file of the run or a KRD file is refused
// (preprocessor_file_refused) and left as it is.
// Nothing at all while no function-key unit is attached.
void PFKDEF(char key, std::string_view text, int32_t n);
