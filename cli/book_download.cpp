#include "cli/book_download.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/terminal_book_view.h"
#include "cli/terminal_text.h"
#include "text/gbk.h"
#include "workflow/book_file.h"
#include "workflow/book_state.h"
#include "workflow/book_workflow.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

std::string shownPath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return printableText((error ? path : absolute.lexically_normal()).string());
}

// Checked before anything is fetched, so a long download does not end in a file it cannot write.
bool canWriteInto(const std::filesystem::path& directory) {
    std::error_code error;
    return std::filesystem::is_directory(directory, error) &&
           ::access(directory.c_str(), W_OK | X_OK) == 0;
}

std::vector<int> rowsWithoutText(const BookState& book, int rows) {
    std::vector<int> empty;
    for (int row = 0; row < rows; ++row) {
        const auto index = static_cast<std::size_t>(row);
        if (index >= book.chapterTexts.size() || book.chapterTexts[index].empty()) {
            empty.push_back(row);
        }
    }
    return empty;
}

// "title  address  reason" of each chapter still without text, read before anything can close
// the view.
std::vector<std::string> emptyChapterLines(const BookState& book, const BookView& view,
                                           const BookWorkflow& workflow, int rows) {
    std::vector<std::string> lines;
    for (const int row : rowsWithoutText(book, rows)) {
        std::string line = printableLine(view.cellText(row, 0)) + "  " +
                           printableLine(book.bookUrl + view.cellText(row, 1));
        if (const Text reason = chapterOutcomeText(workflow.chapterOutcome(row)); !reason.empty()) {
            line += "  " + printableLine(reason);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

ExitStatus downloadBook(const CliOptions& options, FetchSession& fetcher,
                        InterruptibleWaiter& waiter, const DownloadOutput& output) {
    std::ostream& out = output.messages;
    if (!canWriteInto(options.outputDirectory)) {
        out << "无法写入书籍文件：目录不可写或不存在：" << shownPath(options.outputDirectory)
            << std::endl;
        return NotWritten;
    }

    const ProgressDisplay::Style style =
        options.quiet ? ProgressDisplay::Style::Silent : output.progressStyle;
    ProgressDisplay progress(out, style, output.columns);
    waiter.setTick([&progress] { progress.refresh(); }, std::chrono::seconds(1));
    struct TickEnd {
        InterruptibleWaiter& waiter;
        ~TickEnd() { waiter.setTick({}, {}); }
    } tickEnd{waiter};
    TerminalBookView view(waiter,
                          {
                              .chapterStarted =
                                  [&progress](int, const Text& title) {
                                      progress.chapterStarted(printableLine(title));
                                  },
                              .chapterFinished = [&progress](int) { progress.chapterFinished(); },
                          });
    BookState book;
    book.bookUrl = utf8ToGbk(options.bookUrl);
    BookWorkflow workflow(book, view, fetcher, options.outputDirectory);
    if (options.utf8) workflow.setBookFileEncoding(BookWorkflow::BookFileEncoding::Utf8);
    workflow.setRefreshChapters(options.refresh);

    workflow.loadBookIndex();
    // Read before the check: an interrupt in between empties the view.
    const int rows = view.rowCount();
    if (waiter.interrupted()) return Interrupted;
    if (!options.quiet) {
        // What the window's message box says, each value on a line of its own.
        const UserMessages& say = userMessages();
        out << printableMessage(say.titleLabel) << printableLine(book.bookTitle)
            << printableMessage(say.authorLabel) << printableLine(book.bookAuthor) << std::endl;
    }
    if (rows == 0) {
        out << "目录页没有章节，未写入文件：" << printableText(options.bookUrl) << std::endl;
        return NoChapters;
    }

    for (long long pass = 0; pass <= options.retries; ++pass) {
        const auto pending = static_cast<int>(rowsWithoutText(book, rows).size());
        if (pending == 0) break;
        if (pass > 0 && !options.quiet) {
            out << "第" << pass << "次重试：" << pending << "章内容为空，重新下载" << std::endl;
        }
        progress.startPass(pending);
        workflow.preloadChapters();
        progress.endPass();
        if (waiter.interrupted()) return Interrupted;
    }

    const std::vector<std::string> empty = emptyChapterLines(book, view, workflow, rows);
    if (waiter.interrupted()) return Interrupted;
    workflow.exportBook();
    const std::filesystem::path& bookFile = workflow.lastExportedFile();
    if (bookFile.empty()) {
        // An interrupt just before the Export leaves it no rows, and it writes nothing.
        if (waiter.interrupted()) return Interrupted;
        out << "无法写入书籍文件："
            << shownPath(options.outputDirectory / bookFileName(book.bookTitle)) << std::endl;
        return NotWritten;
    }
    if (!options.quiet) {
        out << "已写入：" << shownPath(bookFile) << '\n';
        const BookWorkflow::ChapterSources sources = workflow.chapterSources();
        out << "本次从站点下载 " << sources.fromSite << " 章，沿用已存 " << sources.fromStore
            << " 章\n";
    }
    if (!empty.empty()) {
        out << empty.size() << "章内容为空：\n";
        for (const std::string& line : empty) out << "  " << line << '\n';
    }
    out << std::flush;
    return empty.empty() ? EveryChapter : SomeChaptersEmpty;
}

}  // namespace zanbo
