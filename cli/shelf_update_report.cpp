/*
 * Connects a shelf update to the terminal. The constructor installs callbacks on the waiter, the
 * fetch session and the ShelfUpdateHooks, and routes chapter progress, site holds and retry pauses
 * to one ProgressDisplay. The destructor clears the waiter's tick and the session's notice, so
 * neither calls into a destroyed report. Each book's result arrives through bookDone: results go
 * to out and problems to err. summarize, tellStoppedSites, updateExitStatus and arrivedChapters
 * then read the whole list of results.
 */
#include "cli/shelf_update_report.h"

#include "cli/book_download.h"
#include "cli/terminal_text.h"
#include "cli/withheld_secrets_notice.h"
#include "shelf/site_pushback.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

// Same form as shownBookName, but for an update result.
std::string bookName(const BookUpdateResult& result) {
    if (result.title.empty()) return printableText(result.url);
    return "《" + printableLine(result.title) + "》";
}

}  // namespace

ShelfUpdateReport::ShelfUpdateReport(FetchSession& fetcher, InterruptibleWaiter& waiter,
                                     ShelfReportOutput output)
    : fetcher_(fetcher),
      waiter_(waiter),
      output_(output),
      progress_(output.err, output.style, output.columns) {
    // The waiter's tick redraws the progress display every second.
    waiter_.setTick([this] { progress_.refresh(); }, std::chrono::seconds(1));
    // Said even when quiet: the user's cookies and credentials were held back from that site.
    fetcher_.setWithoutSecretsNotice(
        [this](const std::string& host) { progress_.interject(withheldSecretsNotice(host)); });
    // The updater's stop test is the waiter's interruption state.
    hooks_.stopped = [this] { return waiter_.interrupted(); };
    hooks_.chaptersStarting = [this](const ShelfBook&, int chapters) {
        progress_.startPass(chapters);
    };
    hooks_.chapterStarted = [this](const Text& title) {
        progress_.chapterStarted(printableLine(title));
    };
    hooks_.chapterFinished = [this](const ShelfBook&, const ChapterOutcome&) {
        progress_.chapterFinished();
        // A site hold still running after a chapter is shown as a countdown with pass number 0.
        const std::chrono::steady_clock::duration hold = fetcher_.siteHoldLeft();
        if (hold > std::chrono::steady_clock::duration::zero()) {
            progress_.startWait(0, std::chrono::steady_clock::now() + hold);
        }
    };
    hooks_.chaptersEnded = [this] { progress_.endPass(); };
    hooks_.pauseBeforeRetry = [this](int pass, std::chrono::steady_clock::duration wait) {
        progress_.startWait(pass, std::chrono::steady_clock::now() + wait);
        // The hook returns what pause returns; endPass clears the wait display whether or not the
        // pause ran to its end.
        const bool waited = waiter_.pause(wait);
        progress_.endPass();
        return waited;
    };
    hooks_.bookDone = [this](const BookUpdateResult& result) { bookDone(result); };
}

ShelfUpdateReport::~ShelfUpdateReport() {
    waiter_.setTick({}, {});
    fetcher_.setWithoutSecretsNotice({});
}

void ShelfUpdateReport::bookDone(const BookUpdateResult& result) {
    std::ostream& out = output_.out;
    std::ostream& err = output_.err;
    const std::string name = bookName(result);
    switch (result.index) {
        // A stopped book prints nothing.
        case BookUpdateResult::Index::Stopped:
            return;
        case BookUpdateResult::Index::Skipped:
            err << name << " 本次未向站点请求" << std::endl;
            return;
        case BookUpdateResult::Index::Unreadable:
            err << name << " 无法读取目录页，本书未更新" << std::endl;
            return;
        case BookUpdateResult::Index::Read:
            break;
    }
    // Check mode reports newChapters, otherwise added; quiet suppresses only the nothing-new line.
    if (output_.checkOnly) {
        if (result.newChapters > 0) {
            out << name << " 目录中有 " << result.newChapters << " 章新章节，共 " << result.total
                << " 章" << std::endl;
        } else if (!output_.quiet) {
            out << name << " 没有新章节" << std::endl;
        }
    } else if (result.added > 0) {
        out << name << " 新增 " << result.added << " 章，共 " << result.total << " 章" << std::endl;
    } else if (!output_.quiet) {
        out << name << " 没有新章节" << std::endl;
    }
    // Said even when quiet.
    if (result.droppedFromIndex > 0) {
        out << name << " 站点目录中少了 " << result.droppedFromIndex << " 章，已保留本地副本"
            << std::endl;
    }
    // Skipped in check mode, which fetches no chapter.
    if (!output_.checkOnly && result.withoutText > 0) {
        err << name << " " << result.withoutText << "章内容为空，下次更新时重新下载" << std::endl;
    }
    if (result.fileFailed) {
        err << name << " 无法写入书籍文件：" << printableText(result.file.string()) << std::endl;
    } else if (result.written && !output_.quiet) {
        err << "已写入：" << printableText(result.file.string()) << std::endl;
    }
    // Only reported for a file that was actually written.
    if (result.written && result.unwritableCharacters > 0) {
        err << name << " " << result.unwritableCharacters << " 个字符无法以 GBK 保存，可改用 --utf8"
            << std::endl;
    }
}

void ShelfUpdateReport::summarize(const std::vector<BookUpdateResult>& results) {
    // Quiet drops the summary entirely.
    if (output_.quiet) return;
    int checked = 0, grown = 0, added = 0, unread = 0;
    for (const BookUpdateResult& result : results) {
        // Skipped and stopped books count as neither checked nor unread. Example: Read with 3
        // added, Read with 0 added, and Unreadable give checked 2, grown 1, added 3, unread 1.
        if (result.index != BookUpdateResult::Index::Read) {
            if (result.index == BookUpdateResult::Index::Unreadable) ++unread;
            continue;
        }
        ++checked;
        const int gained = output_.checkOnly ? result.newChapters : result.added;
        if (gained > 0) ++grown;
        added += gained;
    }
    output_.out << "共检查 " << checked << " 本书，" << grown << " 本有新章节，"
                << (output_.checkOnly ? "目录中新增 " : "新增 ") << added << " 章";
    if (unread > 0) output_.out << "；" << unread << " 本无法读取目录页";
    output_.out << std::endl;
}

void ShelfUpdateReport::tellStoppedSites(const std::vector<BookUpdateResult>& results) {
    // Said even when quiet: the reader should know why books were left.
    for (const StoppedSite& stopped : stoppedSites(results)) {
        output_.err << printableText(sitePushbackMessage(stopped.site, stopped.booksLeft))
                    << std::endl;
    }
}

// Precedence runs from write failure, to unreadable index, to the rest. For example, one
// fileFailed book plus one Unreadable book gives NotWritten. In check mode empty is ignored, and
// notFetched counts as listed, so chapters left unfetched by an earlier run also yield
// NewChaptersListed.
int updateExitStatus(const std::vector<BookUpdateResult>& results, bool checkOnly) {
    bool notWritten = false, noIndex = false, empty = false, listed = false;
    for (const BookUpdateResult& result : results) {
        notWritten = notWritten || result.fileFailed;
        noIndex = noIndex || result.index == BookUpdateResult::Index::Unreadable;
        empty = empty || result.withoutText > 0 || result.siteStopped;
        listed = listed || (result.index == BookUpdateResult::Index::Read &&
                            (result.newChapters > 0 || result.notFetched > 0));
    }
    if (notWritten) return NotWritten;
    if (noIndex) return NoChapters;
    if (checkOnly) return listed ? NewChaptersListed : EveryChapter;
    return empty ? SomeChaptersEmpty : EveryChapter;
}

std::vector<ArrivedChapters> arrivedChapters(const std::vector<BookUpdateResult>& results) {
    std::vector<ArrivedChapters> books;
    for (const BookUpdateResult& result : results) {
        // Books with nothing added are left out. The title is converted from GBK to UTF-8, and the
        // address is used when there is no title.
        if (result.added <= 0) continue;
        books.push_back({.title = result.title.empty() ? result.url : gbkToUtf8(result.title),
                         .added = result.added});
    }
    return books;
}

}  // namespace zanbo
