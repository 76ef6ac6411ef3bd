// Macro control: the preprocessor commands that run, list and record macros
// and that choose between the lines of a macro (IF blocks).
#pragma once

#include <string>
#include <vector>

#include "support/fixtext.h"

// State of the conditional commands and the name shared with the macro
// editor.
struct MacroControl {
    // True when no IF block is being decided or a branch of the current one
    // has been taken. One flag, not a stack: an inner block is only reached
    // inside a branch being taken, and its ENDIF leaves the flag true again.
    bool IFDONE = true;
    FixedText<8> MACNAM;
};
extern MacroControl MACCTL;

// Command handlers (rows of the command table). Each reads the parsed line
// (PFLDTB, PCMDST, PRDCOM.LINE and FMINUS) and writes its messages on IUOUT.
//  RUN and MACRO: PMLOAD's reads and writes (the macro file, MACBUF,
//    PRDCOM.FMACRO); "=RUN" lists the macro file.
//  LEARN: writes PRDCOM (FLEARN, FMACOP), MACCTL.MACNAM and the macro file:
//    an old macro of the name is removed (the file replaced whole), then the
//    new header is appended; -LEARN appends "ENDMACRO". A macro file that is
//    another file of the run or a KRD file is refused
//    (preprocessor_file_refused).
//  IF, ELSEIF, ELSEDO, ENDIF: write MACCTL.IFDONE and skip pending macro
//    lines (MACBUF.MACPTR).
void run_command();     // RUN and MACRO: run, stop, load or list macros
void learn_command();   // LEARN: start or end recording a macro
void if_command();      // IF
void elseif_command();  // ELSEIF
void elsedo_command();  // ELSEDO (also "ELSE")
void endif_command();   // ENDIF

// Ends a macro that LEARN opened and -LEARN never closed with its
// "ENDMACRO" (at the end of the run).
// Reads: PRDCOM.IUMAC. Writes: PRDCOM.FLEARN, the macro file (appends
// "ENDMACRO").
void close_learned_macro();

// Replaces the macro file whole with lines (each written as given) and
// reopens the macro unit on it; false when the file could not be replaced
// (it is then unchanged).
// Reads: PRDCOM (IUMAC, NMMAC). Writes: the macro file, replaced through a
// temporary file; unit IUMAC is closed and reopened on it.
bool rewrite_macro_file(const std::vector<std::string>& lines);
