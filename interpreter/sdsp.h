// "SD" and "SP": edit a variable's descriptive data (units, data types, curve
// labels) and its pathname without touching its values.
#pragma once

// "SD name [UNITS=u [u2]] [TYPES=t [t2]] [LABELS=l1 l2 ...]": shows the
// variable's units, types and labels, then applies the assignments (keys may
// be abbreviated). status is left as given, except -1 for a name that is no
// variable.
// Reads: CMDLIN. Writes: VARLST (UNITS, TYPES, LABELS of the variable),
// LUOUT; a missing or scalar name is noted as a failure.
void SD(int& status);

// "SP name /A/B/C/D/E/F/" or "SP name A=...,C=...": sets the variable's
// pathname from a full pathname or from part assignments; the variable
// becomes the default one and its parts the last resolved ones. An illegal
// pathname changes nothing. status is left as given, except -1 for a name
// that is no variable or an illegal pathname.
// Reads: CMDLIN. Writes: VARLST (VPART, LENPRT, VPATH, LENPTH, IDEFV),
// PSPART, LUOUT.
void SP(int& status);
