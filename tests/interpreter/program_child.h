// The whole program (MAINPG) run in a child process of the test, so that
// its end (an exit status, a fatal stop) ends only the child.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "interpreter/mainprog.h"
#include "support/attach.h"
#include "temp_dir.h"

// What a run of the program left: its exit status (-1 when it ended by a
// signal), standard output and standard error.
struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the program with the command-line words in the folder work (also its
// TMP and TEMP), standard input from the file in, standard output and error
// into the files out and err; before, when given, runs in the child first
// (to arm a fault).
inline ProgramRun run_program_child(const std::string& work, const std::vector<std::string>& words,
                                    const std::string& in, const std::string& out, const std::string& err,
                                    const std::function<void()>& before = {}) {
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fin = ::open(in.c_str(), O_RDONLY);
        const int fout = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int ferr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fin < 0 || fout < 0 || ferr < 0 || ::chdir(work.c_str()) != 0) ::_exit(99);
        ::dup2(fin, 0);
        ::dup2(fout, 1);
        ::dup2(ferr, 2);
        ::setenv("TMP", work.c_str(), 1);
        ::setenv("TEMP", work.c_str(), 1);
        std::vector<const char*> argv{"sercalc"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        argv.push_back(nullptr);
        set_program_arguments(static_cast<int>(words.size()) + 1, argv.data());
        if (before) before();
        MAINPG();
    }
    ProgramRun r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = file_text(out);
    r.err = file_text(err);
    return r;
}
