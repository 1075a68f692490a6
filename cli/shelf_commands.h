#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include "cli/interruptible_waiter.h"
#include "cli/progress_display.h"
#include "cli/shelf_options.h"
#include "workflow/user_folders.h"

namespace zanbo {

// Where a bookshelf command works and talks.
struct ShelfCommandContext {
    const UserFolders& user;
    InterruptibleWaiter& waiter;
    // Results: a line per book, the summary, the list.
    std::ostream& out;
    // Progress, warnings and errors.
    std::ostream& err;
    ProgressDisplay::Style progressStyle;
    std::function<std::size_t()> columns;
};

// Runs the command on the user's shelf; its exit status: 0 when every book is complete, 1 when
// some chapters have no text, 3 when some book's index could not be read, 4 when a book file or
// the shelf could not be written, 2 for a book not on the shelf, 5 when another run holds the
// shelf, 128 when interrupted (the caller adds the signal's number). update --check: 0 when
// nothing is new, 10 when some book lists chapters not fetched yet, 3 when an index could not
// be read.
int runShelfCommand(const ShelfCommand& command, const ShelfCommandContext& context);

}  // namespace zanbo
