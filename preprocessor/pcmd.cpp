#include "preprocessor/pcmd.h"

#include "preprocessor/prdcom.h"
#include "support/units.h"

int32_t LSTCMD = 0;

void PCMD() {
    PreprocessorState& s = PRDCOM;
    s.FCMDSN = false;
    if (s.LINE.at(1) != s.PSPCH.at(1)) return;
    s.FCMDSN = true;
    unit_write(s.IUOUT, " Invalid PREAD command");
}

void PSCRN1() { unit_write(kConsoleOut, " PREAD Screens object not loaded!"); }
