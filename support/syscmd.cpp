#include "support/syscmd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/units.h"

namespace {

int32_t shell_runner(std::string_view text) {
    std::string command;
    if (isatty(STDIN_FILENO) == 0) command = "exec </dev/null\n";
    command += text;
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

SystemRunner runner_in_use = shell_runner;

}  // namespace

int32_t run_system_command(std::string_view text) {
    unit_flush_all();
    return runner_in_use(text);
}

SystemRunner set_system_runner(SystemRunner runner) {
    const SystemRunner previous = runner_in_use;
    runner_in_use = runner == nullptr ? shell_runner : runner;
    return previous;
}
