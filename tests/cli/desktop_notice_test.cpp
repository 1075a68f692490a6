// The desktop notice after an update: one notification when chapters arrived, on the test's
// own session bus; nothing, and nothing printed, without a bus or a server.
#include "cli/desktop_notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/notification_server.h"
#include "support/private_session_bus.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace zanbo {
namespace {

using Result = DesktopNoticeResult;

// The body has one line per book with a nonzero count, joined by "\n" with no trailing newline,
// and is empty when no book qualifies. Escaping follows the markup flag. Control characters become
// '?', so "\n", "\r", ESC and DEL each turn into one. Each ill-formed UTF-8 sequence becomes
// U+FFFD: the stray 0xFF and the cut-off 0xC3 give one each.
TEST(DesktopNoticeBody, OneLinePerBookThatGotChapters) {
    const struct {
        const char* name;
        std::vector<ArrivedChapters> books;
        bool markup;
        std::string body;
    } cases[] = {
        {"one book", {{"玄黄纪", 3}}, false, "《玄黄纪》 新增 3 章"},
        {"books without chapters left out",
         {{"玄黄纪", 3}, {"旧书", 0}, {"第二本", 2013}},
         false,
         "《玄黄纪》 新增 3 章\n《第二本》 新增 2013 章"},
        {"nothing new", {{"旧书", 0}}, false, ""},
        {"no books", {}, false, ""},
        {"markup escaped for a server that reads it",
         {{"<b>A&B</b> \"'", 1}},
         true,
         "《&lt;b&gt;A&amp;B&lt;/b&gt; &quot;&apos;》 新增 1 章"},
        {"markup left as it is for a server that does not",
         {{"<b>A&B</b>", 1}},
         false,
         "《<b>A&B</b>》 新增 1 章"},
        {"control characters cannot start a line of their own",
         {{"A\nB\r\x1b[2J\x7f", 1}},
         false,
         "《A?B??[2J?》 新增 1 章"},
        {"ill-formed UTF-8", {{"A\xff\xc3", 1}}, false, "《A\uFFFD\uFFFD》 新增 1 章"},
    };
    // Each row is named in the failure message, because one loop runs every row.
    for (const auto& row : cases) {
        EXPECT_EQ(desktopNoticeBody(row.books, row.markup), row.body) << row.name;
    }
}

// Standard output and error go to a file for its lifetime.
class CapturedOutput {
public:
    // Points descriptors 1 and 2 at a file in the scratch directory. The copies in saved_ are kept
    // in stdout, stderr order, and restore depends on that order.
    CapturedOutput() {
        // Flushes stdio first, so text buffered before the capture is not written into the file.
        std::fflush(nullptr);
        file_ = ::open((scratch_.path() / "output").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            saved_.push_back(::dup(stream));
            ::dup2(file_, stream);
        }
    }
    // Runs restore before any member is destroyed, so the file is closed before scratch_ removes
    // its directory.
    ~CapturedOutput() { restore(); }

    // What was written, once the streams are back.
    std::string text() {
        // Restoring first flushes stdio and closes the file, so everything written is in it before
        // it is read. A later restore from the destructor then finds saved_ empty and does
        // nothing.
        restore();
        return test::readFile(scratch_.path() / "output");
    }

private:
    void restore() {
        // The guard lets text and the destructor both call restore without touching descriptors
        // that are already closed.
        if (saved_.empty()) return;
        std::fflush(nullptr);
        ::dup2(saved_[0], STDOUT_FILENO);
        ::dup2(saved_[1], STDERR_FILENO);
        for (const int saved : saved_) ::close(saved);
        ::close(file_);
        saved_.clear();
    }

    test::TempDir scratch_;
    int file_ = -1;
    std::vector<int> saved_;
};

class DesktopNoticeTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so an empty address means the private bus did not
    // start, and each test stops here.
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

    // Never the desktop's bus: the variables that could lead to it point at the test's own.
    test::TempDir runtime;
    // Declared before address, so the bus exists when address's initializer reads bus.address().
    test::PrivateSessionBus bus;
    test::ScopedEnvironment address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    test::ScopedEnvironment runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    test::ScopedEnvironment display{"DISPLAY", nullptr};
};

TEST_F(DesktopNoticeTest, OneNoticeWithALinePerBook) {
    // The server advertises "body" without "body-markup", so the title must reach it unescaped.
    const test::NotificationServer server(bus.address(), {"body"});
    ASSERT_TRUE(server.serving());
    CapturedOutput output;
    // The book with 0 chapters is left out of the body, the same way desktopNoticeBody leaves it
    // out.
    EXPECT_EQ(sendDesktopNotice({{"玄黄纪", 3}, {"旧书", 0}, {"第二本", 12}}), Result::Sent);
    // A successful send prints nothing on stdout or stderr.
    EXPECT_EQ(output.text(), "");
    const std::vector<test::ReceivedNotice> notices = server.notices();
    // All books go into a single notice, not one notice per book.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "Zanbo小说网下载器");
    EXPECT_EQ(notices[0].body, "《玄黄纪》 新增 3 章\n《第二本》 新增 12 章");
    EXPECT_EQ(notices[0].appName, "zanbo-cli");
}

TEST_F(DesktopNoticeTest, TitleIsEscapedForAServerThatReadsMarkup) {
    // Adding "body-markup" is all that changes the body to its escaped form.
    const test::NotificationServer server(bus.address(), {"body", "body-markup"});
    ASSERT_TRUE(server.serving());
    EXPECT_EQ(sendDesktopNotice({{"<i>甲&乙</i>", 1}}), Result::Sent);
    const std::vector<test::ReceivedNotice> notices = server.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, "《&lt;i&gt;甲&amp;乙&lt;/i&gt;》 新增 1 章");
}

TEST_F(DesktopNoticeTest, NothingNewSendsNothing) {
    const test::NotificationServer server(bus.address(), {"body"});
    ASSERT_TRUE(server.serving());
    EXPECT_EQ(sendDesktopNotice({{"旧书", 0}, {"另一本", 0}}), Result::NothingNew);
    // An empty list is also NothingNew, not an error.
    EXPECT_EQ(sendDesktopNotice({}), Result::NothingNew);
    // A notice sent after them is the first the server sees.
    EXPECT_EQ(sendDesktopNotice({{"新书", 1}}), Result::Sent);
    const std::vector<test::ReceivedNotice> notices = server.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, "《新书》 新增 1 章");
}

TEST_F(DesktopNoticeTest, BusWithoutANotificationServerIsQuiet) {
    CapturedOutput output;
    // The bus is up but no notification server is on it, which is reported as NotDelivered rather
    // than NoSessionBus.
    EXPECT_EQ(sendDesktopNotice({{"玄黄纪", 3}}), Result::NotDelivered);
    EXPECT_EQ(output.text(), "");
}

TEST(DesktopNoticeWithoutBus, NoBusAtAllIsQuiet) {
    const test::TempDir runtime;
    // There is no address, and the runtime directory is a fresh empty one, so no bus can be found.
    const test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
    const test::ScopedEnvironment display("DISPLAY", nullptr);
    CapturedOutput output;
    EXPECT_EQ(sendDesktopNotice({{"玄黄纪", 3}}), Result::NoSessionBus);
    EXPECT_EQ(output.text(), "");
}

TEST(DesktopNoticeWithoutBus, BusThatIsGoneIsQuiet) {
    const test::TempDir runtime;
    // Names a socket path in the empty temporary directory that was never created. Connecting
    // fails there, and the result is the same NoSessionBus as having no address at all.
    const std::string gone = "unix:path=" + (runtime.path() / "no-bus-here").string();
    const test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", gone.c_str());
    const test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
    const test::ScopedEnvironment display("DISPLAY", nullptr);
    CapturedOutput output;
    EXPECT_EQ(sendDesktopNotice({{"玄黄纪", 3}}), Result::NoSessionBus);
    EXPECT_EQ(output.text(), "");
}

}  // namespace
}  // namespace zanbo
