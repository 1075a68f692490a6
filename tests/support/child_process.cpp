/*
 * Starts test children with posix_spawnp and collects what they print. The environment helpers
 * build "NAME=value" lines from this process's environ, either with given variables replaced or
 * with HOME, XDG and proxy variables swapped for folders under a test home. ChildProcess sends
 * standard output to a pipe and standard error to a pipe or a pseudo-terminal, spawns the child
 * onto them, and leaves a reader thread filling out_ and err_ until both are closed. Call finish
 * before using the output: it reaps the child, joins the reader and moves the output into the
 * outcome.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

// The process environment that both builders read; POSIX requires the program to declare it
// itself.
extern char** environ;

namespace zanbo::test {
namespace {

// The part before the first '='. For a line with no '=', find gives npos, so substr returns the
// whole line.
std::string nameOf(const std::string& line) {
    return line.substr(0, line.find('='));
}

// Matches any name containing "proxy" or "PROXY", so http_proxy and NO_PROXY are caught, and so is
// any other name containing either word.
bool isProxyVariable(const std::string& name) {
    return name.find("proxy") != std::string::npos || name.find("PROXY") != std::string::npos;
}

// Copies each environ line, in environ's order, unless the predicate marks its name as dropped.
std::vector<std::string> environmentWithout(bool (*dropped)(const std::string& name)) {
    std::vector<std::string> lines;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!dropped(nameOf(*entry))) lines.emplace_back(*entry);
    }
    return lines;
}

// The pointers point into the strings' own buffers, so strings must outlive the result and must
// not change meanwhile. The trailing nullptr ends the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A pseudo-terminal: ends[0] the side the parent reads, ends[1] the child's.
bool openTerminal(int ends[2], unsigned short columns) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_CLOEXEC
    // keeps both ends out of the child, except where a spawn action dups the child's end onto
    // stderr.
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) return false;
    // The size is set on the parent's side before the child's side is opened, so the child sees
    // the given width from its first query. The row count is always 24.
    const winsize size{.ws_row = 24, .ws_col = columns};
    if (ioctl(ends[0], TIOCSWINSZ, &size) != 0) return false;
    ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return ends[1] >= 0;
}

}  // namespace

// Keeps each inherited line whose name no setting names, then appends every setting. With settings
// {{"LANG","C"}}, an inherited LANG=en line is dropped and LANG=C comes last.
std::vector<std::string> childEnvironment(const EnvironmentSettings& settings) {
    std::vector<std::string> lines;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = nameOf(*entry);
        bool replaced = false;
        for (const auto& setting : settings) replaced = replaced || setting.first == name;
        if (!replaced) lines.emplace_back(*entry);
    }
    for (const auto& [name, value] : settings) lines.push_back(name + "=" + value);
    return lines;
}

// With home /tmp/h, HOME becomes /tmp/h/HOME and XDG_CACHE_HOME becomes /tmp/h/XDG_CACHE_HOME.
// These folders are only named here, not created.
std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home) {
    std::vector<std::string> lines = environmentWithout([](const std::string& name) {
        return name == "HOME" || name.starts_with("XDG_") || isProxyVariable(name);
    });
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        lines.push_back(std::string(name) + "=" + (home / name).string());
    }
    return lines;
}

ChildProcess::ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment,
                           const ChildOptions& options) {
    int outPipe[2];
    int errPipe[2];
    // If a pipe fails, the constructor returns before the spawn: pid_ stays -1, so finish returns
    // the default outcome and there is no reader to join.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    // With terminal columns, errPipe holds the pseudo-terminal ends, with the parent's side at
    // [0], so the code below treats both cases alike.
    if (options.terminalColumns ? !openTerminal(errPipe, *options.terminalColumns)
                                : pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (!options.standardInput.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.standardInput.c_str(),
                                         O_RDONLY, 0);
    }
    // File actions run in the order they were added, so a relative standardInput is opened before
    // the directory change, against this process's directory.
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    // The run limit in finish and the elapsed time are both measured from here.
    started_ = std::chrono::steady_clock::now();
    // If the spawn fails, pid_ is set back to -1 so that signal and finish treat the child as
    // never started. The reader still starts and ends once the write ends below are closed.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The reader sees end of file only when every holder of a write end has closed it, so the
    // parent's copies must be closed here.
    close(outPipe[1]);
    close(errPipe[1]);
    reader_ =
        std::thread([this, out = outPipe[0], err = errPipe[0]] { readUntilClosed(out, err); });
}

// If finish never ran, the child is killed and reaped first, so its output ends close and the
// reader can end before the join.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0 && !reaped_) kill(pid_, number);
}

// Polls wait4 with WNOHANG every millisecond instead of blocking, so the deadline can be checked.
// With the default limit, a child still running at 180.001 s is killed, reaped by a blocking
// wait4, and gets status -1.
ChildOutcome ChildProcess::finish(std::chrono::steady_clock::duration limit) {
    ChildOutcome outcome;
    if (pid_ <= 0) return outcome;
    int status = 0;
    rusage usage{};
    bool killed = false;
    const auto deadline = started_ + limit;
    while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            wait4(pid_, &status, 0, &usage);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    outcome.elapsed = std::chrono::steady_clock::now() - started_;
    reaped_ = true;
    // Joining here means all output has been read, and no thread still appends to out_ or err_,
    // before they are moved.
    reader_.join();
    outcome.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = std::move(out_);
    outcome.err = std::move(err_);
    outcome.peakKilobytes = usage.ru_maxrss;
    // Adds user and system time: 1 s 500000 us of user time plus 0 s 250000 us of system time
    // gives 1.75.
    for (const timeval& time : {usage.ru_utime, usage.ru_stime}) {
        outcome.cpuSeconds += static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
    }
    return outcome;
}

// Runs on the reader thread. poll with no timeout waits until either descriptor is readable or
// hung up. A read of 0 or an error closes that descriptor and sets it to -1, which poll then
// ignores. On the pseudo-terminal, the child's end shows as a read error and is handled the same
// way.
void ChildProcess::readUntilClosed(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Uses the default run limit. All of standard output is written before all of standard error, not
// interleaved as they came.
int runChild(std::vector<std::string> arguments, const EnvironmentSettings& settings,
             const std::filesystem::path& outputFile) {
    ChildProcess child(std::move(arguments), childEnvironment(settings));
    const ChildOutcome outcome = child.finish();
    std::ofstream(outputFile, std::ios::binary) << outcome.out << outcome.err;
    return outcome.status;
}

}  // namespace zanbo::test
