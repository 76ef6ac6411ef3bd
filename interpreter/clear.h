// "CLEAR" (free variables of the store) and "TEACH" (the value of a scalar
// becomes the text of a function key). Their errors are reported and the run
// goes on without recovery; a batch run still ends with the failures noted.
#pragma once

#include <cstdint>

// "CLEAR name ..." or "CLEAR ALL", from CMDLIN; messages on LUOUT, none in
// selective mode. status 0. A name longer than 8 characters is refused (its
// message is written also in selective mode) and the other names are cleared.
// Reads: CMDLIN, STFLAG (SELON, PLGON, PLGUNT). Writes: VARLST (CLRVAR),
// the pathname log ("All Variables Cleared"), LUOUT; a line without a name
// and a name too long are noted as failures.
void CLEAR(int& status);

// "TEACH key variable [format]", from CMDLIN and CLINEO (the key and the
// format keep the case typed); messages on unit. The scalar's value, written
// with the format ("(F11.3)" by default; a format without "." writes the value
// truncated to a whole number with an I field), defines the key. A format
// that is malformed, gives more than one line or 40 characters, or does not
// fit the value, and a key the function-key file cannot hold, change no key.
// Reads: CMDLIN, VARLST, PRDCOM.PSPCH. Writes: FKTAB and the function-key
// file (PFKDEF, whose own messages go to IUOUT), unit, LUOUT (a variable name
// longer than 8 characters); a refused key or variable, and one the
// function-key file cannot be written for (PFKDEF), is noted as a failure.
// status 0.
void TEACH(int32_t unit, int& status);
