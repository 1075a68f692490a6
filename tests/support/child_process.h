#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zanbo::test {

using EnvironmentSettings = std::vector<std::pair<std::string, std::string>>;

// A child's time to run before it is killed: the real program, sanitized, on busy cores.
inline constexpr std::chrono::seconds kChildRunLimit{180};

// This process's environment with the given variables set or replaced.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const EnvironmentSettings& settings) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string line = *entry;
            const std::string name = line.substr(0, line.find('='));
            bool replaced = false;
            for (const auto& setting : settings) replaced = replaced || setting.first == name;
            if (!replaced) lines_.push_back(line);
        }
        for (const auto& [name, value] : settings) lines_.push_back(name + "=" + value);
        for (std::string& line : lines_) pointers_.push_back(line.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<std::string> lines_;
    std::vector<char*> pointers_;
};

// Runs a command found on PATH to its end, its output and errors into outputFile; its exit
// status, or -1 when it could not start or had to be killed.
inline int runChild(std::vector<std::string> arguments, const EnvironmentSettings& settings,
                    const std::filesystem::path& outputFile) {
    ChildEnvironment environment(settings);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kChildRunLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zanbo::test
