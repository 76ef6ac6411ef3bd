#include "support/abort.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "support/units.h"

void end_run(int status) {
    // Whatever went through the C streams comes out before the units.
    std::fflush(nullptr);
    unit_flush_all_at_end();
    std::_Exit(status);
}

void index_fault(std::string_view what, int64_t index, int64_t first, int64_t last,
                 const std::source_location& where) {
    // The lines written before the slip come first where standard error and
    // standard output are one file.
    unit_flush_all();
    std::fprintf(stderr, "%.*s index %lld outside %lld .. %lld at %s:%u (%s)\n",
                 static_cast<int>(what.size()), what.data(), static_cast<long long>(index),
                 static_cast<long long>(first), static_cast<long long>(last), where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    ABORT();
}

void stop_on_uncaught() {
    unit_flush_all();
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::fprintf(stderr, " uncaught error: %s\n", x.what());
        } catch (...) {
            std::fputs(" uncaught error\n", stderr);
        }
    }
    ABORT();
}

void ABORT() {
    std::fflush(nullptr);
    unit_write(kConsoleOut, "\n\n ***** PROGRAM CALLED ABORT *****\n\n");
    end_run(1);
}
