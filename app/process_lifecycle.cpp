/*
 * Frees a book's text storage for the exit hook and finds the running executable's directory,
 * falling back to the working directory.
 */
#include "app/process_lifecycle.h"

#include <system_error>

namespace zanbo {

void releaseBookState(BookState& book) {
    // Swapping with an empty temporary releases the buffer itself, not just its contents.
    Text().swap(book.bookUrl);
    Text().swap(book.bookTitle);
    Text().swap(book.bookAuthor);
    for (Text& text : book.chapterTexts) Text().swap(text);
    TextList().swap(book.chapterTexts);
}

std::filesystem::path programDirectory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path(error);
    return executable.parent_path();
}

}  // namespace zanbo
