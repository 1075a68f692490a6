#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zanbo::test {

using EnvironmentSettings = std::vector<std::pair<std::string, std::string>>;

// A child's time to run before it is killed: the real program, sanitized, on busy cores.
inline constexpr std::chrono::seconds kChildRunLimit{180};

// This process's environment, "NAME=value" a line, with the given variables set or replaced.
std::vector<std::string> childEnvironment(const EnvironmentSettings& settings);

// The same for a program under test that must not touch the caller's files or network: HOME
// and the XDG data, cache and config folders each a folder of that name under home, and no
// proxy variables.
std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home);

struct ChildOptions {
    // Where it runs; empty: here.
    std::filesystem::path directory;
    // Standard error on a pseudo-terminal of that many columns instead of a pipe.
    std::optional<unsigned short> terminalColumns;
    // Standard input read from this file; empty: this process's own.
    std::filesystem::path standardInput;
};

struct ChildOutcome {
    // The exit status; -1 when it could not start, had to be killed or ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
    std::chrono::steady_clock::duration elapsed{};
    // User and system time, and the peak resident memory.
    double cpuSeconds = 0;
    long peakKilobytes = 0;
};

// A child process started at construction (arguments[0] looked up in PATH) whose standard
// output and error are read as they come. Killed, if it still runs, at destruction.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment,
                 const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) const;
    // Waits for its end, killing it once limit has passed since the start.
    ChildOutcome finish(std::chrono::steady_clock::duration limit = kChildRunLimit);

private:
    void readUntilClosed(int out, int err);

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::chrono::steady_clock::time_point started_;
    std::thread reader_;
    std::string out_;
    std::string err_;
};

// Runs a command found on PATH to its end, its output and errors into outputFile; its exit
// status, or -1 when it could not start or had to be killed.
int runChild(std::vector<std::string> arguments, const EnvironmentSettings& settings,
             const std::filesystem::path& outputFile);

}  // namespace zanbo::test
