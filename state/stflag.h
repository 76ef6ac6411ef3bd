// STFLAG, the start-up switches: set by the main program from the command
// line and then only read (SELREJ and the pathname log excepted), and XHOME,
// which puts the home directory of those switches into a file name.
#pragma once

#include <cstdint>
#include <span>

#include "support/attach.h"  // kAttachValueLen
#include "support/fixtext.h"

constexpr int kPathLogUnit = 176;  // unit of the pathname log
// The home directory's text: a path, as long as the system takes one.
constexpr int kHomeDirLen = kAttachValueLen;

// STFLAG: start-up switches; switch words hold -1 for on and 0 for off.
struct StartFlags {
    int32_t SELON = 0;   // selective mode
    int32_t SELREJ = 0;  // the last "GET" was refused by the selective list
    int32_t SELALL = 0;  // "SELECT" was "PALL"
    int32_t WPUTON = 0;  // the selective list is rewritten at the end
    int32_t VHMON = 0;   // a home directory replaces "$VARN_HOME" / "$PELD_HOME"
    // The home directory, the pathname log's and the help file's names, whole
    // (set at start-up before they are read).
    TableText<kHomeDirLen> VHMDIR;
    int32_t VHMLEN = 0;
    int32_t PLGON = 0;   // the pathname log is open
    int32_t PLGUNT = kPathLogUnit;
    TableText<kAttachValueLen> PLGNAM;
    int32_t PLGLEN = 0;  // PLGNAM's whole length (whole_name)
    int32_t FORCEQ = 0;  // "FORCEQUALITY" is on
    TableText<kAttachValueLen> HLPNAM;
    // The "INPUT" and "OUTPUT" names, whole: as long as the system takes a
    // file name, with their whole lengths (blanks at the end of a name
    // given count; whole_name). Set by ATTACH before they are read.
    TableText<kAttachValueLen> INPFNM;
    TableText<kAttachValueLen> OUTFNM;
    int32_t INPLEN = 0;
    int32_t OUTLEN = 0;
    FixedText<3> WPUTTX;
    FixedText<10> FORCTX;
    FixedText<10> PROTTX;
    FixedText<80> TWINTX;
};
extern StartFlags STFLAG;

// Replaces "$VARN_HOME" or "$PELD_HOME" inside name(1 .. length) by the home
// directory (at most three times) when the home directory is on and length is
// at least 10. length follows the name; a result longer than the name is
// cut to its size and length is then the whole result's length, larger than
// the name's size, so that the caller can refuse the cut name.
// Reads: STFLAG (VHMON, VHMDIR, VHMLEN).
void XHOME(std::span<char> name, int& length);
