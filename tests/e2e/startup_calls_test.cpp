// The start of a run costs the same at any depth of the working folder: an
// empty run makes as many system calls two folders deep as forty deep (the
// files it names and does not find are looked for by name and folder, never
// folder by folder up the path). The calls are counted by tracing the
// program (ptrace), the way a system-call tracer does; calls that only
// manage memory are left out, as their number follows the allocator, not
// the files.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The number of the system call the stopped child is entering; -1 when it
// cannot be read on this machine.
long call_number(pid_t pid) {
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return -1;
    return static_cast<long>(regs.orig_rax);
#elif defined(__aarch64__)
    user_regs_struct regs{};
    iovec io{&regs, sizeof regs};
    if (::ptrace(PTRACE_GETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &io) != 0) return -1;
    return static_cast<long>(regs.regs[8]);
#else
    (void)pid;
    return -1;
#endif
}

bool manages_memory(long call) {
    static const std::set<long> kMemory = {SYS_mmap, SYS_munmap, SYS_mprotect, SYS_madvise, SYS_brk, SYS_mremap};
    return kMemory.count(call) != 0;
}

// Runs the program in dir on an empty job ("FINISH") and counts the system
// calls it makes; -1 when it cannot be traced here.
long calls_of_empty_run(const fs::path& dir) {
    std::ofstream(dir / "job.txt") << "FINISH\n";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) std::_Exit(120);
        const int in = ::open("job.txt", O_RDONLY);
        const int null = ::open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0) std::_Exit(121);
        ::dup2(in, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::setenv("TEMP", dir.c_str(), 1);
        ::setenv("TMP", dir.c_str(), 1);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) std::_Exit(123);
        ::raise(SIGSTOP);
        char* argv[] = {const_cast<char*>(SERCALC_PROGRAM), nullptr};
        ::execv(SERCALC_PROGRAM, argv);
        std::_Exit(122);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return -1;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long calls = 0;
    bool entering = true;
    bool counting = false;  // from the exec of the program on
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return -1;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
        if (entering) {
            const long call = call_number(pid);
            if (call == SYS_execve) counting = true;
            if (counting && !manages_memory(call)) ++calls;
        }
        entering = !entering;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? calls : -1;
}

TEST(StartupCalls, AnEmptyRunMakesTheSameCallsAtAnyDepth) {
    std::string pattern = (fs::temp_directory_path() / "startcallsXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::path shallow = root / "a" / "b";
    fs::path deep = root;
    for (int k = 0; k < 40; ++k) deep /= "d" + std::to_string(k);
    fs::create_directories(shallow);
    fs::create_directories(deep);

    const long near = calls_of_empty_run(shallow);
    const long far = calls_of_empty_run(deep);
    fs::remove_all(root);
    if (near < 0 && far < 0) GTEST_SKIP() << "the program cannot be traced here";
    EXPECT_GT(near, 0);
    EXPECT_EQ(far, near);
}

}  // namespace
