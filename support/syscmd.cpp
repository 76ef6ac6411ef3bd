#include "support/syscmd.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/units.h"

extern char** environ;

namespace {

// The command text through /bin/sh -c, as the C library's system does, but
// without ignoring SIGINT and SIGQUIT in the program meanwhile: the caller
// holds them (SystemCommandSignals), and the command starts without them
// held, and with SIGPIPE as the program found it (the program ignores it).
int32_t shell_runner(std::string_view text) {
    std::string command;
    if (isatty(STDIN_FILENO) == 0) command = "exec </dev/null\n";
    command += text;
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    sigdelset(&mask, SIGINT);
    sigdelset(&mask, SIGQUIT);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    posix_spawnattr_setsigmask(&attr, &mask);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (broken_pipes_were_default()) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &pipe);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attr, flags);
    char sh[] = "sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, command.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return -1;
    int status = 0;
    pid_t r = 0;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

SystemRunner runner_in_use = shell_runner;

}  // namespace

int32_t run_system_command(std::string_view text) {
    unit_flush_all();
    const SystemCommandSignals signals;
    return runner_in_use(text);
}

SystemRunner set_system_runner(SystemRunner runner) {
    const SystemRunner previous = runner_in_use;
    runner_in_use = runner == nullptr ? shell_runner : runner;
    return previous;
}
