// The program's units and the opening of its files for writing.
#include "interpreter/progfiles.h"

#include <filesystem>
#include <string>

#include "support/layout.h"
#include "support/process.h"

IoUnits IOUNIT;

void report_open_failure(std::string_view what, std::string_view name, int32_t system_status, int32_t unit) {
    unit_write(unit, "");
    write_fmt(unit, "(A,A)", what, name);
    write_fmt(unit, "(' Status:',I6)", system_status);
}

int32_t open_for_writing(int unit, std::string_view name) {
    if (unit_open(unit, name, UnitStatus::Unknown) != 0) return ERRNUM() != 0 ? ERRNUM() : kUnitError;
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::string(name), ec) && unit_endfile(unit) != 0) {
        const int32_t error = ERRNUM();
        unit_close(unit);
        return error != 0 ? error : kUnitError;
    }
    return 0;
}
