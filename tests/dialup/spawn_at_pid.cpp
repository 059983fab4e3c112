// Runs a program under a process id of the caller's choice, as the system may hand a freed pid to
// a new process. It is a process of its own because the raw clone3 below copies the calling
// process without running anyone's fork handlers: done inside a test program, whose other threads
// may hold locks at that instant, the copy could block for ever before it reaches execve.
//
// Usage: spawn_at_pid PID PROGRAM [ARGUMENT...]. Waits for the program and exits with its status;
// 125 when the pid cannot be chosen (it needs root, and the pid must be free).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The kernel's clone3 arguments, up to the wanted pid.
struct CloneArgs {
    std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid,
        setTidSize;
};

constexpr int kCannotChoose = 125;

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PID PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    pid_t wanted = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    CloneArgs args{};
    args.exitSignal = SIGCHLD;
    args.setTid = reinterpret_cast<std::uintptr_t>(&wanted);
    args.setTidSize = 1;
    const long started = ::syscall(SYS_clone3, &args, sizeof args);
    if (started < 0) {
        std::fprintf(stderr, "spawn_at_pid: %s\n", std::strerror(errno));
        return kCannotChoose;
    }
    if (started == 0) {
        // The program outlives nobody's pipes: a test runner waits for every holder of its
        // output before it ends a test.
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(static_cast<pid_t>(started), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
