#include "support/abort.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "support/iounit.h"
#include "support/process.h"
#include "support/units.h"

namespace {

// True when standard error is the open file standard output writes to (one
// terminal, or one file both are redirected to).
bool standard_error_is_output() {
    struct stat out {};
    struct stat err {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

}  // namespace

void end_run(int status) {
    // A key wait ended from inside (its idle work stopped the run) leaves the
    // terminal in the user's modes.
    console_modes_put_back();
    // Whatever went through the C streams comes out before the units.
    std::fflush(nullptr);
    unit_flush_all_at_end();
    // A new file that never took its place goes.
    remove_stop_files();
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
    constexpr std::string_view kLine = " ***** PROGRAM CALLED ABORT *****";
    const std::string text = "\n\n" + std::string(kLine) + "\n\n";
    unit_write(kConsoleOut, text);
    // The listing in a file says why it stops, after the cause the failing
    // routine wrote there.
    if (LUOUT != kConsoleOut && unit_is_open(LUOUT)) unit_write(LUOUT, text);
    // So does standard error, for whoever watches a batch job, unless it is
    // where standard output goes already.
    if (!standard_error_is_output()) write_standard_error(kLine);
    end_run(1);
}
