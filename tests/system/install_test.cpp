// Installs the build into a temporary DESTDIR and checks the tree as a desktop would read it,
// then runs the installed program as a user who cannot write its folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using Settings = test::EnvironmentSettings;
using test::runChild;

// Splits on '\n' only: a final line without a newline is still kept, a trailing newline adds no
// empty line, and a '\r' stays part of its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// "key=value" lines of one group of a desktop entry (or of the probe's log, which has none).
std::map<std::string, std::string> keyValues(const std::string& text, const std::string& group) {
    std::map<std::string, std::string> values;
    // With an empty group, every key=value line counts until the first header, which is how the
    // probe's header-less log is read whole.
    bool inGroup = group.empty();
    for (const std::string& line : lines(text)) {
        if (line.starts_with('[')) {
            // Any other header ends the wanted group, so keys of later groups are not picked up.
            inGroup = line == "[" + group + "]";
        } else if (inGroup && line.find('=') != std::string::npos) {
            // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; emplace keeps the
            // first value when a key repeats.
            values.emplace(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
        }
    }
    return values;
}

struct PngSize {
    unsigned width = 0, height = 0;
    bool operator==(const PngSize&) const = default;
};

// Width and height from a PNG's header chunk; zeros when it is no PNG.
PngSize pngSize(const fs::path& path) {
    const std::string bytes = test::readFile(path);
    // 24 bytes cover the 8-byte signature, the 4-byte chunk length, the 4-byte "IHDR" type and the
    // 4-byte width and height fields.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    // Reads four bytes at that offset, most significant first: bytes 00 00 01 00 give 256.
    const auto bigEndian = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {bigEndian(16), bigEndian(20)};
}

// ASan's link-order check fails when a preloaded library comes first.
Settings preloadSettings() {
    // The option is appended to whatever the caller already set; with nothing set, the value
    // becomes ":verify_asan_link_order=0", with a leading colon.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    return {{"ASAN_OPTIONS",
             std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0"}};
}

Settings userFolderSettings(const fs::path& home) {
    // Every per-user folder points inside home, so the installed program neither reads nor writes
    // the real user's settings, data or cache.
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
}

Settings joined(Settings first, const Settings& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// gtest builds a fresh fixture for each test, so the install and the probe run again before every
// test below.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Another user must be able to reach the installed program.
        fs::permissions(scratch.path(), fs::perms(0755));
        const fs::path output = scratch.path() / "install.log";
        // With DESTDIR set, cmake writes under destdir/usr while the paths named inside the
        // installed files stay under /usr.
        ASSERT_EQ(runChild({CMAKE_COMMAND_PATH, "--install", BUILD_DIRECTORY, "--prefix", "/usr"},
                           {{"DESTDIR", destdir.string()}}, output),
                  0)
            << test::readFile(output);

        const fs::path home = scratch.path() / "probe-home";
        fs::create_directories(home / "runtime");
        // The runtime folder is made owner-only (0700), the mode the XDG base directory rules ask
        // of it.
        fs::permissions(home / "runtime", fs::perms::owner_all);
        const fs::path log = home / "identity.log";
        const Settings settings = joined(joined(userFolderSettings(home), preloadSettings()),
                                         {{"QT_QPA_PLATFORM", "offscreen"},
                                          {"LD_PRELOAD", IDENTITY_PROBE},
                                          {"ZANBO_PROBE_LOG", log.string()}});
        // The probe ends the program with status 0 only after it has written the log, so a zero
        // here means the identity was recorded.
        ASSERT_EQ(runChild({(prefix / "bin/zanbo").string()}, settings, home / "output.log"), 0)
            << test::readFile(home / "output.log");
        identity = keyValues(test::readFile(log), "");
        appId = identity["desktopFileName"];
        // Every installed name below is built from this value, so the tree is checked against what
        // the program itself reports.
        ASSERT_FALSE(appId.empty());
    }

    std::string installed(const fs::path& relative) const {
        return test::readFile(prefix / relative);
    }

    test::TempDir scratch;
    const fs::path destdir = scratch.path() / "destdir";
    const fs::path prefix = destdir / "usr";
    std::map<std::string, std::string> identity;
    std::string appId;
};

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

TEST_F(InstallTest, TreeHoldsTheProgramItsDesktopFilesAndNothingElse) {
    std::set<std::string> expected = {
        "bin/zanbo",
        "share/applications/" + appId + ".desktop",
        "share/metainfo/" + appId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + appId + ".svg",
        "share/man/man1/zanbo.1.gz",
        "share/doc/zanbo/copyright",
        "share/doc/zanbo/changelog.gz",
    };
    for (const int size : kIconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected.insert("share/icons/hicolor/" + folder + "/apps/" + appId + ".png");
    }
    if (WITH_CLI) {
        expected.insert({"bin/zanbo-cli", "share/man/man1/zanbo-cli.1.gz",
                         "lib/systemd/user/zanbo-update.service",
                         "lib/systemd/user/zanbo-update.timer"});
    }
    std::set<std::string> files;
    // Paths are taken relative to prefix, so anything installed outside usr shows up with a
    // leading "../" and fails the set comparison, as does any missing or extra file.
    for (const auto& entry : fs::recursive_directory_iterator(destdir)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix).string());
    }
    EXPECT_EQ(files, expected);
    const auto mode = fs::status(prefix / "bin/zanbo").permissions();
    // Others need the execute bit for the program to run as a user other than its owner, as the
    // unwritable-folder test does.
    EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);
}

// The update service runs the program where the prefix puts it, never where the staging
// folder held it.
TEST_F(InstallTest, UpdateServiceNamesTheProgramUnderThePrefix) {
    if (!WITH_CLI) GTEST_SKIP() << "built without zanbo-cli";
    const std::vector<std::string> serviceLines =
        lines(installed("lib/systemd/user/zanbo-update.service"));
    // The line must match whole; a staging path such as destdir/usr/bin would not.
    EXPECT_NE(std::find(serviceLines.begin(), serviceLines.end(),
                        "ExecStart=/usr/bin/zanbo-cli update -q --notify"),
              serviceLines.end());
}

TEST_F(InstallTest, DesktopEntryAndMetadataPassTheirValidators) {
    const fs::path output = scratch.path() / "validate.log";
    EXPECT_EQ(runChild({"desktop-file-validate",
                        (prefix / "share/applications" / (appId + ".desktop")).string()},
                       {}, output),
              0)
        << test::readFile(output);
    // An exit status of 0 is not enough: any hint or warning the validator prints also fails here.
    EXPECT_EQ(test::readFile(output), "");
    // --no-net keeps the check offline.
    EXPECT_EQ(runChild({"appstreamcli", "validate", "--no-net", "--pedantic",
                        (prefix / "share/metainfo" / (appId + ".metainfo.xml")).string()},
                       {}, output),
              0)
        << test::readFile(output);
}

TEST_F(InstallTest, DesktopEntryNamesWhatTheProgramSets) {
    const auto entry =
        keyValues(installed("share/applications/" + appId + ".desktop"), "Desktop Entry");
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Name"), "Zanbo小说网下载器");
    EXPECT_TRUE(entry.contains("Name[en]"));
    EXPECT_EQ(entry.at("Categories"), "Network;");
    EXPECT_TRUE(entry.contains("Comment"));
    EXPECT_TRUE(entry.contains("Keywords"));
    // Exec names the installed program, found on PATH.
    const std::string exec = entry.at("Exec");
    // The word before the first blank is the command; with no blank, find gives npos and the whole
    // value is taken.
    EXPECT_EQ(exec.substr(0, exec.find(' ')), "zanbo");
    EXPECT_TRUE(fs::exists(prefix / "bin" / exec.substr(0, exec.find(' '))));
    EXPECT_EQ(entry.at("Icon"), appId);
    // StartupWMClass must equal the window class the probe saw, the second WM_CLASS string, for
    // the desktop entry to match the window.
    EXPECT_EQ(entry.at("StartupWMClass"), identity.at("applicationName"));
    EXPECT_EQ(identity.at("windowIconSizes"), "1");

    const std::string metainfo = installed("share/metainfo/" + appId + ".metainfo.xml");
    EXPECT_NE(metainfo.find("<id>" + appId + "</id>"), std::string::npos);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + appId + ".desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(metainfo.find("<summary xml:lang=\"zh_CN\">"), std::string::npos);
    EXPECT_NE(metainfo.find("<p xml:lang=\"zh_CN\">"), std::string::npos);
    EXPECT_NE(metainfo.find("docs/screenshot.png</image>"), std::string::npos);
    EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos);
}

TEST_F(InstallTest, EveryIconHasItsSize) {
    for (const int size : kIconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const unsigned side = static_cast<unsigned>(size);
        // A file that is no PNG yields {0, 0} and fails against the expected square.
        EXPECT_EQ(pngSize(prefix / "share/icons/hicolor" / folder / "apps" / (appId + ".png")),
                  (PngSize{side, side}))
            << folder;
    }
    EXPECT_NE(installed("share/icons/hicolor/scalable/apps/" + appId + ".svg").find("<svg"),
              std::string::npos);
}

// chown -R, so the other user owns its home.
void giveTo(const fs::path& root, uid_t user, gid_t group) {
    // The iterator below never yields root itself, so root is handed over first; lchown changes
    // links themselves rather than what they point to.
    ASSERT_EQ(::lchown(root.c_str(), user, group), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
    }
}

TEST_F(InstallTest, ProgramInAFolderTheUserCannotWriteExportsIntoTheDownloadFolder) {
    const test::WithoutProxies withoutProxies;
    const test::SampleBook book = test::generatedBook(6);
    test::TestSite site;
    test::serveBook(site, book, "/book/2/2593/");

    const fs::path home = scratch.path() / "home";
    // This is the download folder the user-dirs file names; the export is expected here, not in
    // the program's own folder.
    const fs::path downloads = home / "下载";
    fs::create_directories(downloads);
    fs::create_directories(home / ".config");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    // $HOME is left in the file as written, for the reader of user-dirs.dirs to expand against the
    // HOME set below.
    test::writeFile(home / ".config/user-dirs.dirs",
                    "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    // Where the other user can read it, whatever the build folder's permissions.
    const fs::path driver = scratch.path() / "user_driver.so";
    fs::copy_file(USER_DRIVER, driver);
    fs::permissions(driver, fs::perms(0644));

    const fs::path bin = prefix / "bin";
    std::vector<std::string> command = {(bin / "zanbo").string()};
    // File permissions do not hold back root, so as root the program runs as nobody through
    // setpriv, with nobody's ids and no extra groups.
    if (::geteuid() == 0) {
        // Root writes anywhere: the program runs as nobody, who owns only its home.
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        giveTo(home, nobody->pw_uid, nobody->pw_gid);
        command.insert(command.begin(),
                       {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                        "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
    } else {
        // For any other user, taking write permission away from bin is enough to make the
        // program's folder unwritable.
        fs::permissions(bin, fs::perms(0555));
    }
    const fs::path log = home / "messages.log";
    const Settings settings =
        joined(joined(userFolderSettings(home), preloadSettings()),
               {{"QT_QPA_PLATFORM", "offscreen"},
                {"LD_PRELOAD", driver.string()},
                {"ZANBO_DRIVER_ADDRESS", site.url("/book/2/2593/")},
                {"ZANBO_DRIVER_CHAPTERS", std::to_string(book.chapters.size())},
                {"ZANBO_DRIVER_LOG", log.string()}});
    const fs::path output = scratch.path() / "program.log";
    const int status = runChild(command, settings, output);
    // Write permission on bin is given back before any expectation, so its entries can be deleted
    // again whatever the outcome.
    fs::permissions(bin, fs::perms(0755));
    EXPECT_EQ(status, 0) << test::readFile(output);

    const fs::path bookFile = downloads / (book.title + ".txt");
    // The driver writes each message as one line, with its line breaks as the two characters
    // backslash and n, hence the escaped "\\n" in the expected lines.
    EXPECT_EQ(lines(test::readFile(log)),
              (std::vector<std::string>{"书名：" + book.title + "\\n作者：" + book.author,
                                        "导出成功!\\n" + bookFile.string()}));
    EXPECT_EQ(test::readFile(bookFile), test::expectedBookFile(book));
    std::set<std::string> programFolder;
    for (const auto& entry : fs::directory_iterator(bin)) {
        programFolder.insert(entry.path().filename().string());
    }
    EXPECT_FALSE(programFolder.contains(book.title + ".txt"));
}

}  // namespace
}  // namespace zanbo
