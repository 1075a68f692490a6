#pragma once

#include <chrono>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/book_file_setting.h"

namespace zanbo {

// What a bookshelf subcommand asks for.
struct ShelfCommand {
    enum class Kind { Add, Update, List, Remove };
    Kind kind = Kind::List;
    // add: index addresses, UTF-8; update and remove: addresses or list numbers.
    std::vector<std::string> books;
    // add: where new books' files go, absolute.
    std::filesystem::path outputDirectory;
    BookFileFormat format = BookFileFormat::GbkText;
    // add: the Simplified/Traditional conversion the books' files go through, empty for none.
    std::string convert;
    // update.
    bool check = false;
    bool refresh = false;
    // update: send a desktop notice when chapters arrived.
    bool notify = false;
    // add and update: wait for another run's hold on the shelf instead of ending at once.
    bool wait = false;
    // add and update.
    int retries = 2;
    std::chrono::microseconds delay{0};
    bool quiet = false;
    // list.
    bool json = false;
};

struct ShelfCommandLine {
    std::optional<ShelfCommand> command;
    int exitStatus = 0;
};

// The addresses in a list read from standard input: one a line, blanks around each trimmed,
// blank lines and lines starting with "#" skipped.
std::vector<std::string> addressLines(std::string_view list);

// Whether argv names a bookshelf subcommand; otherwise it is the one-book download.
bool isShelfCommandLine(int argc, const char* const* argv);

// Parses a bookshelf subcommand. add's lone "-" reads addresses from in, one a line, skipping
// blank lines and lines that start with "#". Help goes to out (exit status 0); a usage error is
// explained on err (exit status 2).
ShelfCommandLine parseShelfCommandLine(int argc, const char* const* argv, std::istream& in,
                                       std::ostream& out, std::ostream& err);

}  // namespace zanbo
