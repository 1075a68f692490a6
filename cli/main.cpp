// zanbo-cli: the book download from a terminal or a script, over the window's own handlers.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/book_download.h"
#include "cli/cli_options.h"
#include "cli/interruptible_waiter.h"
#include "cli/session_warnings.h"
#include "cli/shelf_commands.h"
#include "cli/shelf_options.h"
#include "cli/stop_signal_watch.h"
#include "fetch/curl_global.h"
#include "fetch/page_fetch.h"
#include "workflow/user_folders.h"

namespace {

std::size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        if (const int value = std::atoi(columns); value > 0) return static_cast<std::size_t>(value);
    }
    return 80;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Output piped into a reader that has gone (head) must not end the download: a failed
    // write leaves the stream failed, and it prints nothing more.
    std::signal(SIGPIPE, SIG_IGN);
    const zanbo::CurlGlobal curl;
    zanbo::InterruptibleWaiter waiter;
    // Before any other thread starts, so that the signals reach only the watch.
    const zanbo::StopSignalWatch stopSignals([&waiter](int) { waiter.interrupt(); });

    if (zanbo::isShelfCommandLine(argc, argv)) {
        const zanbo::ShelfCommandLine shelfCommand =
            zanbo::parseShelfCommandLine(argc, argv, std::cin, std::cout, std::cerr);
        if (!shelfCommand.command) return shelfCommand.exitStatus;
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        const int status = zanbo::runShelfCommand(
            *shelfCommand.command,
            {.user = zanbo::currentUserFolders(),
             .waiter = waiter,
             .out = std::cout,
             .err = std::cerr,
             .progressStyle = terminal ? zanbo::ProgressDisplay::Style::Terminal
                                       : zanbo::ProgressDisplay::Style::Plain,
             .columns = terminalColumns});
        if (status == zanbo::Interrupted) return zanbo::Interrupted + stopSignals.received();
        return status;
    }

    const zanbo::CommandLine commandLine =
        zanbo::parseCommandLine(argc, argv, std::cout, std::cerr);
    if (!commandLine.options) return commandLine.exitStatus;

    zanbo::ExitStatus status = zanbo::EveryChapter;
    // The window's cookie file, so both programs share the site's cookies.
    const zanbo::UserFolders user = zanbo::currentUserFolders();
    zanbo::SessionWarnings warnings;
    {
        zanbo::FetchSession fetcher(
            zanbo::cookieFilePath(user),
            {.cacheDirectory = zanbo::responseCacheDirectory(user),
             .requestGap = commandLine.options->delay,
             .onWarning = [&warnings](zanbo::FetchWarning warning) { warnings.note(warning); }});
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        status =
            zanbo::downloadBook(*commandLine.options, fetcher, waiter,
                                {.messages = std::cerr,
                                 .progressStyle = terminal ? zanbo::ProgressDisplay::Style::Terminal
                                                           : zanbo::ProgressDisplay::Style::Plain,
                                 .columns = terminalColumns});
        // Leaving this scope cancels and joins an interrupted transfer and saves the cookies.
    }
    warnings.print(std::cerr, zanbo::cookieFilePath(user), zanbo::responseCacheDirectory(user));
    if (status == zanbo::Interrupted) {
        std::cerr << "已中断，未写入文件。" << std::endl;
        return zanbo::Interrupted + stopSignals.received();
    }
    return status;
}
