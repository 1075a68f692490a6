/*
 * Starts a private dbus-daemon as a child process and reads the address it prints on a pipe. The
 * destructor stops the daemon and reaps it.
 */
#include "support/private_session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace zanbo::test {

PrivateSessionBus::PrivateSessionBus() {
    int output[2];
    // If the pipe cannot be made, pid_ stays -1 and the address stays empty, so the destructor
    // does nothing.
    if (::pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives the child a standard output without close-on-exec, while both pipe ends
    // themselves close in the child on exec.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<std::string> arguments{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=1"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // After the spawn the parent closes its write end, so read sees end of input if the daemon
    // exits without printing.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(output[0]);
        return;
    }
    // The daemon prints its address once it listens, then keeps the pipe open.
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(output[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || c == '\n') break;
        line += c;
    }
    ::close(output[0]);
    // An address counts only if a whole line arrived; end of input or an error before the newline
    // leaves it empty.
    if (c == '\n') address_ = line;
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace zanbo::test
