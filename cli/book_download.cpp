/*
 * Runs one book download for the command line. It first checks the conversion data and the output
 * directory, then connects a ProgressDisplay to the waiter's tick, to the session's
 * withheld-secrets notice and to the view's chapter callbacks. It then drives a BookWorkflow
 * through the index, one preload pass plus up to options.retries more over chapters still empty,
 * and the export. The TickEnd and NoticeEnd guards clear the callbacks on every return, because
 * those callbacks capture the local progress. An interrupt check follows each step that can be
 * interrupted, and every ending maps onto an ExitStatus.
 */
#include "cli/book_download.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/terminal_book_view.h"
#include "cli/terminal_text.h"
#include "cli/withheld_secrets_notice.h"
#include "text/gbk.h"
#include "workflow/book_state.h"
#include "workflow/book_workflow.h"
#include "workflow/chinese_conversion.h"
#include "workflow/export_location.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

// Makes the path absolute and normalized for the user, or keeps it as given when absolute() fails,
// then passes it through printableText.
std::string shownPath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return printableText((error ? path : absolute.lexically_normal()).string());
}

// Collects the rows among the first rows whose chapter has no text yet; a row past the end of
// chapterTexts counts as empty. Example: rows 3 with chapterTexts {"a", ""} gives {1, 2}.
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
        // Column 0 is shown as the title, and column 1 as the part of the address that follows the
        // book's URL.
        std::string line = printableLine(view.cellText(row, 0)) + "  " +
                           printableLine(book.bookUrl + view.cellText(row, 1));
        // The reason is added only when the workflow's outcome for that row has text.
        if (const Text reason = chapterOutcomeText(workflow.chapterOutcome(row)); !reason.empty()) {
            line += "  " + printableLine(reason);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The site asked the session to hold its next request: the progress says how long.
void showSiteHold(ProgressDisplay& progress, const FetchSession& fetcher) {
    const std::chrono::steady_clock::duration hold = fetcher.siteHoldLeft();
    // Only a hold still to come is shown; pass 0 marks it as a wait outside the retry passes.
    if (hold > std::chrono::steady_clock::duration::zero()) {
        progress.startWait(0, std::chrono::steady_clock::now() + hold);
    }
}

}  // namespace

ExitStatus downloadBook(const CliOptions& options, FetchSession& fetcher,
                        InterruptibleWaiter& waiter, const DownloadOutput& output,
                        const RetryPause& pause) {
    std::ostream& out = output.messages;
    // Opened before anything is fetched: its data may be missing, and it is used for the whole
    // book.
    std::shared_ptr<const ChineseConversion> conversion;
    // An empty --convert means no conversion, and conversion stays null for the whole book.
    if (!options.convert.empty()) {
        ChineseConversionOpening opening = openChineseConversion(options.convert);
        if (!opening.conversion) {
            out << "无法转换简繁字形：找不到或读不了 OpenCC 的数据文件（Debian 软件包 "
                   "libopencc-data）："
                << printableText(opening.detail) << std::endl;
            return ConversionUnavailable;
        }
        conversion = std::move(opening.conversion);
    }
    // Checked before anything is fetched, so a long download does not end in a file it cannot
    // write.
    if (!isWritableDirectory(options.outputDirectory)) {
        out << "无法写入书籍文件：目录不可写或不存在：" << shownPath(options.outputDirectory)
            << std::endl;
        return NotWritten;
    }

    const ProgressDisplay::Style style =
        options.quiet ? ProgressDisplay::Style::Silent : output.progressStyle;
    ProgressDisplay progress(out, style, output.columns);
    // The tick redraws the progress each second while the waiter waits, so a countdown keeps
    // moving.
    waiter.setTick([&progress] { progress.refresh(); }, std::chrono::seconds(1));
    // Declared after progress, so it is destroyed first: the tick is cleared on every return
    // before the progress it captures goes away.
    struct TickEnd {
        InterruptibleWaiter& waiter;
        ~TickEnd() { waiter.setTick({}, {}); }
    } tickEnd{waiter};
    // Said even when quiet: the user's cookies and credentials were held back from that site.
    fetcher.setWithoutSecretsNotice(
        [&progress](const std::string& host) { progress.interject(withheldSecretsNotice(host)); });
    // Does the same for the notice callback, which also captures progress.
    struct NoticeEnd {
        FetchSession& fetcher;
        ~NoticeEnd() { fetcher.setWithoutSecretsNotice({}); }
    } noticeEnd{fetcher};
    // The view's callbacks feed the progress as each chapter starts and ends; after each chapter,
    // any hold the site asked for is shown as a wait.
    TerminalBookView view(waiter, {
                                      .chapterStarted =
                                          [&progress](int, const Text& title) {
                                              progress.chapterStarted(printableLine(title));
                                          },
                                      .chapterFinished =
                                          [&progress, &fetcher](int) {
                                              progress.chapterFinished();
                                              showSiteHold(progress, fetcher);
                                          },
                                  });
    BookState book;
    // The UTF-8 address from the command line is converted to GBK before the book state takes it.
    book.bookUrl = utf8ToGbk(options.bookUrl);
    BookWorkflow workflow(book, view, fetcher, options.outputDirectory);
    if (options.format == CliOptions::BookFormat::Epub) {
        workflow.setBookFileFormat(BookWorkflow::BookFileFormat::Epub);
    } else if (options.utf8) {
        workflow.setBookFileFormat(BookWorkflow::BookFileFormat::Utf8Text);
    }
    workflow.setRefreshChapters(options.refresh);
    workflow.setBookFileConversion(conversion);
    if (options.chapters) {
        // The workflow's positions are 0-based and the ranges are 1-based, so position 0 is
        // chapter 1. Positions at kOpenEnd or beyond are refused, so position + 1 stays within
        // int.
        workflow.setChapterChoice([&chosen = *options.chapters](std::size_t position) {
            return position < static_cast<std::size_t>(ChapterRanges::kOpenEnd) &&
                   chosen.contains(static_cast<int>(position) + 1);
        });
    }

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
    // Clamped below kOpenEnd, so the count fits an int and can never equal the open-end marker.
    const auto listed = static_cast<int>(
        std::min<std::size_t>(workflow.listedChapterCount(), ChapterRanges::kOpenEnd - 1));
    // Example: with 120 listed chapters and --chapters 100-150, the range reaches past the list
    // and this note is printed.
    if (options.chapters && listed > 0 && options.chapters->reachesBeyond(listed)) {
        out << "--chapters 超出目录的部分已略去：目录共 " << listed << " 章，本次选中 " << rows
            << " 章" << std::endl;
    }
    // No rows with a non-empty list means the choice matched nothing; with an empty list, the
    // index itself gave no chapters.
    if (rows == 0 && listed > 0) {
        out << "所选章节都不在目录中，未写入文件：" << printableText(options.bookUrl) << std::endl;
        return NoChapters;
    }
    if (rows == 0) {
        out << "目录页没有章节，未写入文件：" << printableText(options.bookUrl) << std::endl;
        return NoChapters;
    }

    // Pass 0 is the first preload, and passes 1 to retries each go over the chapters still empty;
    // with retries 2 there are at most three passes. The long long counter lets pass <= retries
    // end even at the largest int the command line accepts.
    for (long long pass = 0; pass <= options.retries; ++pass) {
        const auto pending = static_cast<int>(rowsWithoutText(book, rows).size());
        if (pending == 0) break;
        if (pass > 0) {
            const auto wait = retryPassWait(pass, fetcher.siteHoldLeft());
            progress.startWait(static_cast<int>(pass), std::chrono::steady_clock::now() + wait);
            // A test's pause takes the place of the waiter's own, and either returns false when
            // interrupted. endPass runs before that check, so the display is closed either way.
            const bool waited = pause ? pause(wait) : waiter.pause(wait);
            progress.endPass();
            if (!waited) return Interrupted;
        }
        if (pass > 0 && !options.quiet) {
            out << "第" << pass << "次重试：" << pending << "章内容为空，重新下载" << std::endl;
        }
        progress.startPass(pending);
        workflow.preloadChapters();
        progress.endPass();
        // An interrupt during a pass ends the run before anything is written.
        if (waiter.interrupted()) return Interrupted;
    }

    const std::vector<std::string> empty = emptyChapterLines(book, view, workflow, rows);
    if (waiter.interrupted()) return Interrupted;
    // An empty lastExportedFile afterwards means nothing was written.
    workflow.exportBook();
    const std::filesystem::path& bookFile = workflow.lastExportedFile();
    if (bookFile.empty()) {
        // An interrupt just before the Export leaves it no rows, and it writes nothing.
        if (waiter.interrupted()) return Interrupted;
        // Shows the path the workflow would have written, so the user sees where it failed.
        out << "无法写入书籍文件：" << shownPath(options.outputDirectory / workflow.bookFileName())
            << std::endl;
        return NotWritten;
    }
    if (!options.quiet) {
        out << "已写入：" << shownPath(bookFile) << '\n';
        const BookWorkflow::ChapterSources sources = workflow.chapterSources();
        out << "本次从站点下载 " << sources.fromSite << " 章，沿用已存 " << sources.fromStore
            << " 章\n";
        if (sources.refreshFailed > 0) {
            out << sources.refreshFailed << " 章刷新失败，沿用已存内容\n";
        }
    }
    // Said even when quiet: the file differs from what the conversion gave.
    if (const std::size_t unwritable = workflow.lastExportUnwritable(); unwritable > 0) {
        out << unwritable << " 个字符无法以 GBK 保存，可改用 --utf8\n";
    }
    if (!empty.empty()) {
        out << empty.size() << "章内容为空：\n";
        for (const std::string& line : empty) out << "  " << line << '\n';
    }
    out << std::flush;
    // A file with empty chapters is still written, and the run ends with SomeChaptersEmpty (1).
    return empty.empty() ? EveryChapter : SomeChaptersEmpty;
}

}  // namespace zanbo
