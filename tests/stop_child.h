// A stop signal in a child process: the child writes its listing to a file
// unit, meets SIGTERM before the nth file call of one kind (the fault seam),
// and the test learns how it ended and what its listing holds.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "support/faultseam.h"
#include "support/units.h"

// The unit of the child's listing.
constexpr int kStopListingUnit = 45;

// Runs body in a child whose listing unit kStopListingUnit is the file
// `listing` (written out, as the program does, when a stop signal ends the
// child), with SIGTERM raised before the nth call of the kind (n 0: none).
// The child's wait status.
inline int run_with_stop(const std::string& listing, FileCall kind, int64_t n, const std::function<void()>& body) {
    unit_flush_all();  // the child must not inherit pending output
    const pid_t pid = ::fork();
    if (pid == 0) {
        unit_write_out_on_signals();
        if (unit_open(kStopListingUnit, listing, UnitStatus::Unknown) != 0) ::_exit(90);
        set_file_fault(kind, n, n > 0 ? FileFault::kStop : FileFault::kNone);
        body();
        unit_close(kStopListingUnit);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

inline bool ended_by_stop(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; }

// Calls of the kind that body makes with the seam disarmed.
inline int64_t file_calls_of(FileCall kind, const std::function<void()>& body) {
    set_file_fault(kind, 0, FileFault::kNone);
    body();
    return file_calls_counted(kind);
}
