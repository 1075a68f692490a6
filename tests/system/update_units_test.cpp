// The daily shelf update as installed: a systemd user service that runs the installed
// zanbo-cli and a timer, not enabled, that systemd itself accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' only, keeping a final line without a newline and adding none for a trailing one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Lines must match exactly, whitespace included.
bool hasLine(const std::string& text, const std::string& wanted) {
    for (const std::string& line : lines(text)) {
        if (line == wanted) return true;
    }
    return false;
}

bool onPath(const std::string& program) {
    // sh takes the program name as $0, so it stays one word; command -v fails when nothing of that
    // name is found, and its output goes to /dev/null.
    return test::runChild({"sh", "-c", "command -v \"$0\"", program}, {}, "/dev/null") == 0;
}

class UpdateUnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path log = scratch.path() / "install.log";
        // Installed straight into prefix with no DESTDIR, so the units name the real path of the
        // program.
        ASSERT_EQ(test::runChild({CMAKE_COMMAND_PATH, "--install", BUILD_DIRECTORY, "--prefix",
                                  prefix.string()},
                                 {}, log),
                  0)
            << test::readFile(log);
    }

    test::TempDir scratch;
    // Blanks and systemd's specifier sign in the prefix must not change the command.
    const fs::path prefix = scratch.path() / "a prefix with 100%";
    const fs::path units = prefix / "lib/systemd/user";
};

TEST_F(UpdateUnitsTest, ServiceRunsTheInstalledUpdateQuietlyWithANotice) {
    const std::string service = test::readFile(units / "zanbo-update.service");
    std::string program = (prefix / "bin/zanbo-cli").string();
    // systemd reads '%' as the start of a specifier, so the unit must double it: "100%" becomes
    // "100%%". Only the first '%' is replaced, and the prefix holds exactly one.
    program.replace(program.find('%'), 1, "%%");
    // The quotes keep the blanks in the prefix from splitting the command.
    EXPECT_TRUE(hasLine(service, "ExecStart=\"" + program + "\" update -q --notify")) << service;
    EXPECT_TRUE(hasLine(service, "Type=oneshot")) << service;
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/zanbo-cli"));
}

TEST_F(UpdateUnitsTest, TimerRunsItDailyAndCatchesUpOnAMissedDay) {
    const std::string timer = test::readFile(units / "zanbo-update.timer");
    for (const char* line : {"OnCalendar=daily", "RandomizedDelaySec=1h", "Persistent=true",
                             "WantedBy=timers.target"}) {
        EXPECT_TRUE(hasLine(timer, line)) << line << '\n' << timer;
    }
}

TEST_F(UpdateUnitsTest, NothingIsEnabled) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix / "lib")) {
        // A symlink would mean a unit wired into a target such as timers.target, which is what
        // enabling does.
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"zanbo-update.service", "zanbo-update.timer"}));
}

TEST_F(UpdateUnitsTest, SystemdAcceptsTheUnits) {
    // ASSERT stops the test here, so a missing tool fails the test rather than skipping it.
    ASSERT_TRUE(onPath("systemd-analyze")) << "systemd-analyze is not installed";
    // A user manager needs a runtime folder; the manual page is looked up where it went.
    const fs::path runtime = scratch.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> command{"systemd-analyze", "verify", "--user"};
    // Without man on PATH, verify is told not to look up the units' manual pages.
    if (!onPath("man")) command.push_back("--man=no");
    for (const char* unit : {"zanbo-update.service", "zanbo-update.timer"}) {
        command.push_back((units / unit).string());
    }
    const fs::path log = scratch.path() / "verify.log";
    EXPECT_EQ(test::runChild(command,
                             {{"XDG_RUNTIME_DIR", runtime.string()},
                              {"MANPATH", (prefix / "share/man").string()}},
                             log),
              0)
        << test::readFile(log);
    // Warnings count too: verify must print nothing at all.
    EXPECT_EQ(test::readFile(log), "");
}

}  // namespace
}  // namespace zanbo
