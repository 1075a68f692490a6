#include "workflow/book_workflow.h"

#include <algorithm>
#include <string>

#include "text/gbk.h"
#include "workflow/book_file.h"
#include "workflow/book_file_writing.h"
#include "workflow/book_index.h"
#include "workflow/chapter_page.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

// Rows and the chapter text list are counted alike; the list never outgrows the rows.
std::size_t toIndex(int row) {
    return static_cast<std::size_t>(row);
}

}  // namespace

BookWorkflow::BookWorkflow(BookState& book, BookView& view, FetchSession& fetcher,
                           std::filesystem::path exportDirectory)
    : book_(book), view_(view), fetcher_(fetcher), exportDirectory_(std::move(exportDirectory)) {}

void BookWorkflow::loadBookIndex() {
    const UserMessages& say = userMessages();
    const Text page = fetcher_.fetchPage(book_.bookUrl, view_.fetchWaiter()).text;
    BookIndex index = parseBookIndex(page);
    book_.bookTitle = std::move(index.title);
    book_.bookAuthor = std::move(index.author);
    const TextList& links = index.chapterLinks;
    const TextList& titles = index.chapterTitles;

    view_.showMessage(say.titleLabel + book_.bookTitle + say.authorLabel + book_.bookAuthor);
    view_.setCaption(book_.bookTitle + say.captionSeparator + book_.bookAuthor);
    listedChapterCount_ = titles.size();
    int row = -1;
    for (std::size_t k = 0; k < titles.size(); ++k) {
        if (chapterChoice_ && !chapterChoice_(k)) continue;
        ++row;
        view_.appendRow(titles[k]);
        // An anchor with a single-quoted href gives a title but no link; its row keeps an
        // empty link and fails on Preload.
        view_.setCellText(row, 1, k < links.size() ? links[k] : Text());
        view_.processPendingEvents();
    }
}

PendingFetch BookWorkflow::startChapterFetch(int row, const PendingFetch* after) {
    return fetcher_.startFetch(book_.bookUrl + view_.cellText(row, 1), after,
                               chapterFetchOptions(refreshChapters_));
}

FetchedPage BookWorkflow::fetchChapterText(int row, std::optional<int> nextRow) {
    PendingFetch fetch = queuedChapterFetch_ && queuedChapterFetch_->row == row
                             ? std::move(queuedChapterFetch_->fetch)
                             : startChapterFetch(row, nullptr);
    queuedChapterFetch_.reset();
    if (nextRow) {
        queuedChapterFetch_ = QueuedChapterFetch{*nextRow, startChapterFetch(*nextRow, &fetch)};
    }
    return fetch.wait(view_.fetchWaiter());
}

void BookWorkflow::preloadChapters() {
    // A press that arrives while a Preload waits in a fetch would otherwise start a second
    // loop inside the first.
    if (preloadRunning_) return;
    preloadRunning_ = true;
    view_.setPreloadEnabled(false);
    struct PreloadEnd {
        BookWorkflow& workflow;
        ~PreloadEnd() {
            // A chapter queued for a Preload that stopped early is not wanted any more.
            workflow.queuedChapterFetch_.reset();
            workflow.preloadRunning_ = false;
            workflow.view_.setPreloadEnabled(true);
        }
    } preloadEnd{*this};

    const UserMessages& say = userMessages();
    TextList& chapterTexts = book_.chapterTexts;
    const int rows = view_.rowCount();
    // A later Preload completes the book: rows that already have their text stay. Nothing else
    // gives a row its text while this runs, so the next row to fetch is known in advance, and
    // its page downloads while this row's is converted and shown. The site still gets one
    // request at a time, in row order.
    const auto nextRowWithoutText = [&](int row) {
        while (row < rows && toIndex(row) < chapterTexts.size() &&
               !chapterTexts[toIndex(row)].empty()) {
            ++row;
        }
        return row;
    };
    for (int row = nextRowWithoutText(0); row < rows;) {
        // Rows are never removed, so fewer of them means the window has closed: nothing fetched
        // from here on could be shown or exported, and the program waits for this to return.
        if (row >= view_.rowCount()) break;
        view_.scrollToRow(row);
        const int nextRow = nextRowWithoutText(row + 1);
        FetchedPage fetched =
            fetchChapterText(row, nextRow < rows ? std::optional(nextRow) : std::nullopt);
        const ChapterOutcome outcome = chapterOutcomeOf(fetched);
        const bool hasText = outcome.hasText();
        // A placeholder counts as empty, so Export says so and the next Preload asks again.
        if (!hasText) fetched.text.clear();
        if (hasText) ++(fetched.fromStore ? chapterSources_.fromStore : chapterSources_.fromSite);
        if (outcome.kind == ChapterOutcome::Kind::RefreshFailed) ++chapterSources_.refreshFailed;
        if (chapterTexts.size() <= toIndex(row)) chapterTexts.resize(toIndex(row) + 1);
        chapterTexts[toIndex(row)] = std::move(fetched.text);
        if (chapterOutcomes_.size() <= toIndex(row)) chapterOutcomes_.resize(toIndex(row) + 1);
        chapterOutcomes_[toIndex(row)] = outcome;
        view_.setCellText(row, 2, hasText ? say.doneMark : say.failedMark);
        view_.setCellToolTip(row, 2, chapterOutcomeText(outcome));
        row = nextRow;
    }
}

void BookWorkflow::showChapterText() {
    const int row = view_.currentRow();
    if (row < 0 || toIndex(row) >= book_.chapterTexts.size()) return;
    view_.showMessage(book_.chapterTexts[toIndex(row)]);
}

void BookWorkflow::exportBook() {
    const UserMessages& say = userMessages();
    const TextList& chapterTexts = book_.chapterTexts;
    const int rows = view_.rowCount();
    lastExportedFile_.clear();
    lastExportUnwritable_ = 0;
    if (chapterTexts.size() != toIndex(std::max(rows, 0))) {
        view_.showMessage(say.preloadFirst);
        return;
    }
    const auto emptyChapters = std::count_if(chapterTexts.begin(), chapterTexts.end(),
                                             [](const Text& text) { return text.empty(); });
    // Decided once, before the write: a fallback is never tried after a failed write.
    const ExportLocation location = exportFallback_
                                        ? chooseExportLocation(exportDirectory_, *exportFallback_)
                                        : ExportLocation{.directory = exportDirectory_};
    const std::filesystem::path bookFile = location.directory / bookFileName();
    if (!writeBookFile(bookFile, rows)) {
        view_.showMessage(say.exportFailed);
        return;
    }
    lastExportedFile_ = bookFile;
    Text message = say.exportDone;
    if (location.elsewhere) message += say.exportedToBefore + utf8ToGbk(bookFile.string());
    if (emptyChapters > 0) {
        message += say.emptyChaptersBefore + std::to_string(emptyChapters) + say.emptyChaptersAfter;
    }
    view_.showMessage(message);
}

ChapterOutcome BookWorkflow::chapterOutcome(int row) const {
    if (row < 0 || toIndex(row) >= chapterOutcomes_.size()) return {};
    return chapterOutcomes_[toIndex(row)];
}

std::filesystem::path BookWorkflow::bookFileName() const {
    return zanbo::bookFileName(book_.bookTitle, bookFileSetting_);
}

bool BookWorkflow::writeBookFile(const std::filesystem::path& path, int rows) {
    const TextList& chapterTexts = book_.chapterTexts;
    TextList titles;
    titles.reserve(toIndex(rows));
    for (int row = 0; row < rows; ++row) titles.push_back(view_.cellText(row, 0));
    BookFileContents contents{
        .title = book_.bookTitle, .author = book_.bookAuthor, .bookUrl = book_.bookUrl};
    contents.chapters.reserve(toIndex(rows));
    for (int row = 0; row < rows; ++row) {
        contents.chapters.push_back(
            {.title = titles[toIndex(row)], .text = chapterTexts[toIndex(row)]});
    }
    const BookFileWrite write =
        zanbo::writeBookFile(path, contents, bookFileSetting_, wallClock_());
    lastExportUnwritable_ = write.unwritableCharacters;
    return write.written;
}

void BookWorkflow::setExportFallback(UserFolders user) {
    exportFallback_ = std::move(user);
}

}  // namespace zanbo
