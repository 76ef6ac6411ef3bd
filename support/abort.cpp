#include "support/abort.h"

#include <cstdio>
#include <cstdlib>

#include "support/units.h"

void end_run(int status) {
    // Whatever went through the C streams comes out before the units.
    std::fflush(nullptr);
    unit_flush_all();
    std::_Exit(status);
}

void index_fault(std::string_view what, int64_t index, int64_t first, int64_t last,
                 const std::source_location& where) {
    std::fprintf(stderr, "%.*s index %lld outside %lld .. %lld at %s:%u (%s)\n",
                 static_cast<int>(what.size()), what.data(), static_cast<long long>(index),
                 static_cast<long long>(first), static_cast<long long>(last), where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    ABORT();
}

void ABORT() {
    std::fflush(nullptr);
    unit_write(kConsoleOut, "\n\n ***** PROGRAM CALLED ABORT *****\n\n");
    end_run(1);
}
