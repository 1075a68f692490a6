/*
 * Checks three process helpers. An ExitHook runs its callable exactly once when its scope closes.
 * releaseBookState empties every string and the chapter list of a BookState. programDirectory
 * gives an absolute directory that holds this test's own executable.
 */
#include "app/process_lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zanbo {
namespace {

TEST(ProcessLifecycleTest, ExitHookRunsOnceWhenItsScopeEnds) {
    int runs = 0;
    {
        const ExitHook hook([&runs] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
}

TEST(ProcessLifecycleTest, ReleasingTheBookStateEmptiesEveryValue) {
    // One chapter is empty, which shows that chapterTexts is cleared as a whole list and not only
    // its non-empty items.
    BookState book{"http://www.example.com/book/2/2593/", "title", "author", {"one", "", "three"}};
    releaseBookState(book);
    EXPECT_TRUE(book.bookUrl.empty());
    EXPECT_TRUE(book.bookTitle.empty());
    EXPECT_TRUE(book.bookAuthor.empty());
    EXPECT_TRUE(book.chapterTexts.empty());
}

TEST(ProcessLifecycleTest, ProgramDirectoryHoldsTheRunningExecutable) {
    const std::filesystem::path directory = programDirectory();
    EXPECT_TRUE(directory.is_absolute());
    // This check depends on the test binary being built under the name process_lifecycle_test.
    EXPECT_TRUE(std::filesystem::exists(directory / "process_lifecycle_test"));
}

}  // namespace
}  // namespace zanbo
