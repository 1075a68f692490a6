/*
 * Runs the shelf commands add, update, list and remove. runShelfCommand finds the shelf file,
 * takes the shelf lock for every command but list, opens the store and hands it to runOnShelf,
 * where a SqliteError ends the run as NotWritten. add and update both end in fetchAndReport, which
 * opens a fetch session, runs updateShelfBooks with a ShelfUpdateReport's hooks for progress and
 * output, summarizes the results and turns them into an exit status. Conversions are opened before
 * any fetch, so one that cannot be used stops the run before anything is downloaded or written.
 */
#include "cli/shelf_commands.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/book_download.h"
#include "cli/cli_options.h"
#include "cli/session_warnings.h"
#include "cli/shelf_listing.h"
#include "cli/shelf_update_report.h"
#include "cli/terminal_text.h"
#include "shelf/shelf_conversions.h"
#include "shelf/shelf_file.h"
#include "shelf/shelf_lock.h"
#include "shelf/shelf_update.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

// A name of digits only is matched against each book's shelf number, anything else against its
// address exactly, so "12" finds book number 12 and never an address.
std::optional<ShelfBook> findBook(const std::vector<ShelfBook>& books, const std::string& named) {
    const bool number = !named.empty() && std::all_of(named.begin(), named.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    for (const ShelfBook& book : books) {
        if (number ? std::to_string(book.number) == named : book.url == named) return book;
    }
    return std::nullopt;
}

// The books named, in shelf order and each once; every one when none is named. Nothing, after
// saying so, when one is not on the shelf.
std::optional<std::vector<ShelfBook>> namedBooks(ShelfStore& store,
                                                 const std::vector<std::string>& names,
                                                 std::ostream& err) {
    std::vector<ShelfBook> books = store.books();
    if (names.empty()) return books;
    // Only ids are kept; erase_if over the shelf's list then keeps shelf order and drops repeats,
    // so naming "3 1 3" gives books 1 and 3 in shelf order.
    std::vector<std::int64_t> ids;
    for (const std::string& name : names) {
        const std::optional<ShelfBook> book = findBook(books, name);
        // One unknown name fails the whole selection, so nothing is updated or removed.
        if (!book) {
            err << "书架上没有这本书：" << printableText(name) << std::endl;
            return std::nullopt;
        }
        ids.push_back(book->id);
    }
    std::erase_if(books, [&ids](const ShelfBook& book) {
        return std::find(ids.begin(), ids.end(), book.id) == ids.end();
    });
    return books;
}

bool isWritableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload makes a path that cannot be examined give false rather than throw;
    // access checks write permission for the process's real user.
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

// Every conversion the books name, opened before anything is fetched: a book that cannot be
// written in the characters its reader chose is not updated into a file in the wrong ones.
std::optional<ShelfConversions> openConversions(const std::vector<ShelfBook>& books,
                                                const ShelfCommandContext& context) {
    ShelfConversionsOpening opening = openShelfConversions(books);
    // An empty failedName means every conversion opened.
    if (opening.failedName.empty()) return std::move(opening.conversions);
    if (opening.failure == ChineseConversionOpening::Failure::UnknownName) {
        context.err << "无法转换简繁字形：书架上的书记有未知的转换 "
                    << printableText(opening.failedName) << "，未下载任何内容" << std::endl;
    } else {
        context.err << "无法转换简繁字形（" << printableText(opening.failedName)
                    << "）：找不到或读不了 OpenCC 的数据文件（Debian 软件包 libopencc-data）："
                    << printableText(opening.detail) << "，未下载任何内容" << std::endl;
    }
    return std::nullopt;
}

int fetchAndReport(ShelfStore& store, const std::vector<ShelfBook>& books,
                   const ShelfCommand& command, const ShelfCommandContext& context,
                   ShelfConversions conversions) {
    // Noted from the fetch session's threads while it runs and printed only once it has ended.
    SessionWarnings warnings;
    int status = EveryChapter;
    {
        FetchSession fetcher(
            cookieFilePath(context.user),
            {.cacheDirectory = responseCacheDirectory(context.user),
             .requestGap = command.delay,
             .onWarning = [&warnings](FetchWarning warning) { warnings.note(warning); }});
        // The report draws nothing when quiet, whatever style the terminal would allow.
        ShelfUpdateReport report(
            fetcher, context.waiter,
            {.out = context.out,
             .err = context.err,
             .style = command.quiet ? ProgressDisplay::Style::Silent : context.progressStyle,
             .columns = context.columns,
             .quiet = command.quiet,
             .checkOnly = command.check});
        const std::vector<BookUpdateResult> results =
            updateShelfBooks(store, books, fetcher, context.waiter,
                             {.checkOnly = command.check,
                              .refresh = command.refresh,
                              .retries = command.retries,
                              .conversions = std::move(conversions)},
                             report.hooks());
        report.summarize(results);
        report.tellStoppedSites(results);
        status = updateExitStatus(results, command.check);
        // Only a real update can notify; with --check nothing is stored. The notice's result is
        // not looked at.
        if (command.notify && !command.check) sendDesktopNotice(arrivedChapters(results));
    }
    // After the session's scope has closed, so no warning cuts into the progress display.
    warnings.print(context.err, cookieFilePath(context.user), responseCacheDirectory(context.user));
    // An interrupt overrides the status worked out from the results.
    if (context.waiter.interrupted()) {
        context.err << "已中断；已下载的章节都已存入书架。" << std::endl;
        return Interrupted;
    }
    return status;
}

// Checks the folder, then the conversion, then shelves each address and fetches the books just
// shelved.
int addBooks(ShelfStore& store, const ShelfCommand& command, const ShelfCommandContext& context) {
    // Checked before anything is shelved or fetched, so a long download does not end in a file
    // it cannot write.
    if (!isWritableFolder(command.outputDirectory)) {
        context.err << "无法写入书籍文件：目录不可写或不存在："
                    << printableText(command.outputDirectory.string()) << std::endl;
        return NotWritten;
    }
    // Opened before anything is shelved: a setting that cannot be used is not kept.
    ShelfBook setting;
    // A book carrying only the requested conversion lets openConversions check it before anything
    // is shelved.
    setting.file.conversion = command.convert;
    std::optional<ShelfConversions> conversions = openConversions({setting}, context);
    if (!conversions) return ConversionUnavailable;
    std::vector<std::int64_t> ids;
    for (const std::string& url : command.books) {
        const std::int64_t id = store.addBook(url,
                                              {.directory = command.outputDirectory,
                                               .format = command.format,
                                               .conversion = command.convert},
                                              shelfNow());
        // An id already collected is not added again, so each book is fetched once, in the order
        // the addresses were given.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    std::vector<ShelfBook> books;
    for (const std::int64_t id : ids) {
        // A book that cannot be read back is skipped.
        if (std::optional<ShelfBook> book = store.book(id)) books.push_back(std::move(*book));
    }
    return fetchAndReport(store, books, command, context, std::move(*conversions));
}

int removeBooks(ShelfStore& store, const ShelfCommand& command,
                const ShelfCommandContext& context) {
    const std::optional<std::vector<ShelfBook>> books =
        namedBooks(store, command.books, context.err);
    // An unknown name is a usage error, and since namedBooks fails before this loop, nothing is
    // removed.
    if (!books) return UsageError;
    for (const ShelfBook& book : *books) {
        store.removeBook(book.id);
        context.out << "已从书架移除：" << shownBookName(book) << "（书籍文件保留）" << '\n';
    }
    context.out << std::flush;
    return EveryChapter;
}

// The lock, when one is needed, is already held here.
int runOnShelf(ShelfStore& store, const ShelfCommand& command, const ShelfCommandContext& context) {
    switch (command.kind) {
        case ShelfCommand::Kind::Add:
            return addBooks(store, command, context);
        case ShelfCommand::Kind::Update: {
            const std::optional<std::vector<ShelfBook>> books =
                namedBooks(store, command.books, context.err);
            if (!books) return UsageError;
            // An empty shelf with no names given is not an error, so the exit status is
            // EveryChapter.
            if (books->empty()) {
                context.err << "书架上还没有书。用 zanbo-cli add 书籍目录地址 加入。" << std::endl;
                return EveryChapter;
            }
            // --check writes no file, so a conversion it cannot open does not stop it.
            std::optional<ShelfConversions> conversions =
                command.check ? openShelfConversions(*books).conversions
                              : openConversions(*books, context);
            if (!conversions) return ConversionUnavailable;
            return fetchAndReport(store, *books, command, context, std::move(*conversions));
        }
        case ShelfCommand::Kind::List:
            // list prints the shelf's books as they stand; no lock was taken for it.
            printShelf(store.books(), command.json, context.out);
            return EveryChapter;
        case ShelfCommand::Kind::Remove:
            return removeBooks(store, command, context);
    }
    // Reached only for a kind outside the enumeration.
    return UsageError;
}

// Only one run at a time changes the shelf; list reads a snapshot and never waits.
bool changesShelf(ShelfCommand::Kind kind) {
    return kind != ShelfCommand::Kind::List;
}

}  // namespace

// Order matters: the lock is taken before the shelf file is opened, and nothing is opened when the
// lock cannot be had.
int runShelfCommand(const ShelfCommand& command, const ShelfCommandContext& context) {
    const std::filesystem::path file = shelfFilePath(context.user);
    // An empty path means there is no shelf location, and the message blames HOME.
    if (file.empty()) {
        context.err << "无法确定书架的位置：HOME 未设置" << std::endl;
        return NotWritten;
    }
    const std::string shown = printableText(file.string());
    std::optional<ShelfLock> lock;
    if (changesShelf(command.kind)) {
        const std::filesystem::path lockFile = shelfLockFile(file);
        // With --wait the lock is taken by waiting, each pause going through the waiter so an
        // interrupt ends it; without --wait there is one try.
        lock = command.wait ? ShelfLock::take(lockFile,
                                              [&context](std::chrono::milliseconds pause) {
                                                  return context.waiter.pause(pause);
                                              })
                            : ShelfLock::tryTake(lockFile);
        switch (lock->state()) {
            case ShelfLock::State::Held:
                break;
            case ShelfLock::State::Busy:
                // Busy after an interrupt means the wait was cut short, so it is reported as an
                // interrupt, not as a busy shelf.
                if (context.waiter.interrupted()) {
                    context.err << "已中断；书架未做任何改动" << std::endl;
                    return Interrupted;
                }
                context.err << kShelfBusyMessage << std::endl;
                return ShelfBusy;
            case ShelfLock::State::Failed:
                context.err << "无法锁定书架：" << printableText(lockFile.string()) << "（"
                            << lock->error().message() << "），未做任何改动" << std::endl;
                return NotWritten;
        }
    }
    ShelfOpening opening = openShelf(file);
    // A damaged file is moved aside and a new shelf made; this is only reported, and the run goes
    // on with the new shelf.
    if (!opening.movedAside.empty()) {
        context.err << "书架文件已损坏或无法打开，已移到："
                    << printableText(opening.movedAside.string()) << "；新建了书架：" << shown
                    << std::endl;
    }
    // Each problem ends the run before the command runs, so the shelf is left unchanged.
    switch (opening.problem) {
        case ShelfOpening::Problem::None:
            break;
        case ShelfOpening::Problem::NotWritable:
            context.err << "无法写入书架：" << shown << "（目录或文件不可写），未做任何改动"
                        << std::endl;
            return NotWritten;
        case ShelfOpening::Problem::NewerRelease:
            context.err << "书架文件由更新版本的程序写入，未做任何改动：" << shown << std::endl;
            return NotWritten;
        case ShelfOpening::Problem::Busy:
            context.err << "书架正被另一个程序使用：" << shown << std::endl;
            return NotWritten;
    }
    // A store failure partway through a command ends it with NotWritten.
    try {
        return runOnShelf(*opening.store, command, context);
    } catch (const SqliteError& failure) {
        context.err << "无法写入书架：" << shown << "（SQLite 错误 " << failure.code
                    << "）；已存入的章节不受影响" << std::endl;
        return NotWritten;
    }
}

}  // namespace zanbo
