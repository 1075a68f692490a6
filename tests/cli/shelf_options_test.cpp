/*
 * Tests the shelf command line. addressLines reads a list of book addresses. parseShelfCommandLine
 * turns arguments into a ShelfCommand or an exit status. isShelfCommandLine decides whether the
 * arguments go to the shelf or to the one-book download. parse puts a program name in front and
 * uses string streams for input, output and error, so each test sees what was printed alongside
 * the command or status.
 */
#include "cli/shelf_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zanbo {
namespace {

// Lines split on "\n", with "\r\n" accepted, and are trimmed of spaces and tabs. Blank lines and
// lines whose first visible character is '#' are dropped, while a '#' later in a line stays part
// of the address.
TEST(ShelfOptionsTest, AddressLines) {
    const struct {
        const char* list;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"http://a/1/\nhttp://a/2/\n", {"http://a/1/", "http://a/2/"}},
        {"http://a/1/\r\nhttp://a/2/", {"http://a/1/", "http://a/2/"}},
        {"\n\n  \t \n", {}},
        {"# followed books\n#http://a/0/\nhttp://a/1/", {"http://a/1/"}},
        {"  http://a/1/  \n\thttp://a/2/\t\n", {"http://a/1/", "http://a/2/"}},
        {"  # indented comment\n", {}},
        {"http://a/1/#part\n", {"http://a/1/#part"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(addressLines(c.list), c.expected);
    }
}

// Carries the captured output and error next to the result, so failed assertions can print the
// error text.
struct Parsed {
    ShelfCommandLine line;
    std::string out;
    std::string err;
};

Parsed parse(std::vector<const char*> arguments, const std::string& input = {}) {
    // Stands in for argv[0], which the parser expects before the real arguments.
    arguments.insert(arguments.begin(), "zanbo-cli");
    std::istringstream in(input);
    std::ostringstream out, err;
    ShelfCommandLine line =
        parseShelfCommandLine(static_cast<int>(arguments.size()), arguments.data(), in, out, err);
    return {std::move(line), out.str(), err.str()};
}

TEST(ShelfOptionsTest, Subcommands) {
    const Parsed add = parse({"add", "-q", "-o", "/books", "--format", "epub", "http://a/1/"});
    ASSERT_TRUE(add.line.command) << add.err;
    EXPECT_EQ(add.line.command->kind, ShelfCommand::Kind::Add);
    EXPECT_EQ(add.line.command->outputDirectory, "/books");
    EXPECT_EQ(add.line.command->format, BookFileFormat::Epub);
    EXPECT_TRUE(add.line.command->quiet);

    // "-" reads the books from input under the same rules as addressLines, so the comment and
    // blank lines disappear.
    const Parsed fromInput = parse({"add", "--utf8", "-"}, "# list\nhttp://a/1/\n\nhttp://a/2/\n");
    ASSERT_TRUE(fromInput.line.command) << fromInput.err;
    EXPECT_EQ(fromInput.line.command->books,
              (std::vector<std::string>{"http://a/1/", "http://a/2/"}));
    EXPECT_EQ(fromInput.line.command->format, BookFileFormat::Utf8Text);
    // Relative to where it was added: the book file goes there on every later update.
    EXPECT_TRUE(fromInput.line.command->outputDirectory.is_absolute());

    const Parsed update = parse({"update", "--check", "--delay", "0.5", "--retries", "0", "2"});
    ASSERT_TRUE(update.line.command) << update.err;
    EXPECT_EQ(update.line.command->kind, ShelfCommand::Kind::Update);
    EXPECT_TRUE(update.line.command->check);
    // The delay is given in seconds and may be fractional: 0.5 becomes 500 ms.
    EXPECT_EQ(update.line.command->delay, std::chrono::milliseconds(500));
    EXPECT_EQ(update.line.command->retries, 0);
    // A bare number is kept as a book argument exactly as typed.
    EXPECT_EQ(update.line.command->books, std::vector<std::string>{"2"});

    const Parsed unattended = parse({"update", "-q", "--notify", "--wait"});
    ASSERT_TRUE(unattended.line.command) << unattended.err;
    EXPECT_TRUE(unattended.line.command->notify);
    EXPECT_TRUE(unattended.line.command->wait);
    // Options that are left off default to false, as in the earlier update that asked for neither.
    EXPECT_FALSE(update.line.command->notify);
    EXPECT_FALSE(update.line.command->wait);
    const Parsed waitingAdd = parse({"add", "--wait", "http://a/1/"});
    ASSERT_TRUE(waitingAdd.line.command) << waitingAdd.err;
    EXPECT_TRUE(waitingAdd.line.command->wait);

    const Parsed list = parse({"list", "--json"});
    ASSERT_TRUE(list.line.command);
    EXPECT_TRUE(list.line.command->json);

    const Parsed help = parse({"update", "--help"});
    EXPECT_FALSE(help.line.command);
    // Help gives no command, exits with 0, and is written to output, not to error.
    EXPECT_EQ(help.line.exitStatus, 0);
    EXPECT_NE(help.out.find("--check"), std::string::npos) << help.out;
    // Scripts read the statuses of their own: another run's hold, and news under --check.
    EXPECT_NE(help.out.find("5  另一个书架更新正在进行"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("10 有新章节"), std::string::npos) << help.out;
}

TEST(ShelfOptionsTest, UsageErrors) {
    const std::vector<std::vector<const char*>> cases = {
        {"add"},
        {"add", "-"},
        {"add", "-o", "", "http://a/1/"},
        {"add", "--format", "pdf", "http://a/1/"},
        {"update", "--delay", "nan"},
        {"update", "--delay", "-1"},
        {"remove"},
        {"list", "--csv"},
        {"add", " ", "http://a/1/"},
        // list never waits, and only an update has news to tell.
        {"list", "--wait"},
        {"add", "--notify", "http://a/1/"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        // Every case gets an input holding only a comment, so "add -" finds no addresses and fails
        // too. Each failure gives status 2 and "usage error" on the error stream.
        const Parsed parsed = parse(arguments, "# nothing but a comment\n");
        EXPECT_FALSE(parsed.line.command);
        EXPECT_EQ(parsed.line.exitStatus, 2);
        EXPECT_NE(parsed.err.find("usage error"), std::string::npos);
    }
}

// Only a subcommand name as the first argument switches to the shelf. In "-o add", "add" is an
// option's value, so that line stays a one-book download, as do no arguments and --help.
TEST(ShelfOptionsTest, OnlySubcommandNamesLeaveTheOneBookDownload) {
    const struct {
        std::vector<const char*> arguments;
        bool shelf;
    } cases[] = {
        {{"zanbo-cli", "add", "x"}, true},
        {{"zanbo-cli", "list"}, true},
        {{"zanbo-cli", "http://a/1/"}, false},
        {{"zanbo-cli", "-o", "add", "http://a/1/"}, false},
        {{"zanbo-cli"}, false},
        {{"zanbo-cli", "--help"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isShelfCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data()),
                  c.shelf);
    }
}

}  // namespace
}  // namespace zanbo
