/*
 * Opens a text file only when its name reaches a regular file or nothing, checking the file's
 * status before any open can block.
 */
#include "support/textfile.h"

#include <cerrno>  // the error number a refused name leaves (ERRNUM)

#include "support/platform.h"

bool reads_to_an_end(std::string_view name) {
    const FileIdentity id = file_identity(name);
    return !id.known || id.regular;
}

int open_text_file(int unit, std::string_view name, UnitStatus status) {
    if (!reads_to_an_end(name)) {
        errno = EINVAL;
        return kUnitError;
    }
    return unit_open(unit, name, status);
}
