// Text files the program reads to their end: the function-key, macro and
// screen files, the register file, the selective list, catalogs, the help
// file and the files the viewer shows.
//
// Each of them must be a regular file. A device's lines may never end
// (/dev/zero), and a FIFO nobody writes to never ends either: its reader,
// and with some opens the open itself, waits for ever. Such a name is
// refused as a file that cannot be opened, before anything is opened, so the
// run never waits at a file it was given to read.
#pragma once

#include <string_view>

#include "support/units.h"

// False when the name (trailing blanks dropped) reaches anything but a
// regular file: a device, a FIFO, a socket, a directory. A name that reaches
// nothing is true: whoever opens it decides whether a missing file will do.
// Reads: the file system (the name's status only; nothing is opened).
bool reads_to_an_end(std::string_view name);

// unit_open for such a file: kUnitError, with nothing opened and the
// system error number EINVAL (ERRNUM), when the name reaches anything but a
// regular file; otherwise unit_open's result (so a missing file is created
// under UnitStatus::Unknown).
// Writes: the unit table, the system error number.
int open_text_file(int unit, std::string_view name, UnitStatus status);
