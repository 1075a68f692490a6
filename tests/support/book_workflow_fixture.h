#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fetch/page_fetch.h"
#include "support/fake_book_view.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"
#include "workflow/book_state.h"
#include "workflow/book_workflow.h"

// The workflow's handlers over a fake view and the test site, for the tests of each action.
namespace zanbo::test {

inline const Text kDone = utf8ToGbk("√");
inline const Text kFailed = utf8ToGbk("×");
inline const Text kPreloadFirst = utf8ToGbk("请先预载,再导出!");
inline const Text kExported = utf8ToGbk("导出成功!");

inline Text emptyChaptersMessage(int count) {
    return kExported + utf8ToGbk("\r\n其中") + std::to_string(count) +
           utf8ToGbk("章内容为空,可再次预载后重新导出。");
}

// A chapter page of the site's template around body.
inline Text chapterPageAround(const std::string& body) {
    return "<html><body><div id=\"content\">" + utf8ToGbk(body) +
           "<script>read2();</script></div></body></html>";
}

class BookWorkflowTest : public ::testing::Test {
protected:
    BookWorkflowTest() { book.bookUrl = site.url("/book/2/2593/"); }

    // Serves the sample book and loads its index.
    void loadBook(const SampleBook& sample) {
        serveBook(site, sample, "/book/2/2593/");
        workflow.loadBookIndex();
    }

    Text chapterPageOf(const SampleBook& sample, std::size_t index) const {
        return chapterPage(sample, sample.chapters[index]);
    }
    Text expectedText(const SampleBook& sample, std::size_t index) const {
        return expectedChapterText(sample.chapters[index]);
    }
    std::size_t requestCount() const { return site.requestHeads().size(); }

    TestSite site;
    TempDir exportDirectory;
    FakeBookView view;
    BookState book;
    FetchSession session{std::filesystem::path()};
    BookWorkflow workflow{book, view, session, exportDirectory.path()};
};

}  // namespace zanbo::test
