/*
 * Formats the bookshelf for the list command in one of two ways. The first is a pretty-printed
 * JSON array with one object per book. The second is two text lines per book: a summary line, then
 * the book's file path, or its address when no file is known. Times are shown in local time for
 * people and as ISO 8601 UTC in JSON. A time of zero means the book was never checked.
 */
#include "cli/shelf_listing.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "cli/terminal_text.h"
#include "shelf/shelf_conversions.h"
#include "shelf/shelf_update.h"

namespace zanbo {
namespace {

// Zero stands for a book never checked, so it is shown as a word instead of as the epoch; other
// times use the process's local time zone.
std::string localTime(ShelfTime time) {
    if (time == 0) return "从未";
    const std::time_t seconds = time;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // "YYYY-MM-DD HH:MM" needs 16 characters plus the terminator, well inside 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// lastChecked and convert become JSON null, not 0 or an empty string, when the book was never
// checked or has no conversion.
nlohmann::json jsonOf(const ShelfBook& book, const ShelfConversions& conversions) {
    const std::filesystem::path file = shelfBookFile(book, conversions);
    return {{"number", book.number},
            {"url", book.url},
            {"title", printableLine(book.title)},
            {"author", printableLine(book.author)},
            {"chapters", book.listed},
            {"held", book.held},
            {"lastAdded", book.lastAdded},
            {"lastChecked",
             book.checked == 0 ? nlohmann::json() : nlohmann::json(isoTime(book.checked))},
            {"file", file.string()},
            {"convert", book.file.conversion.empty() ? nlohmann::json()
                                                     : nlohmann::json(book.file.conversion)}};
}

}  // namespace

std::string shownBookName(const ShelfBook& book) {
    if (book.title.empty()) return printableText(book.url);
    return "《" + printableLine(book.title) + "》";
}

// Zero gets no special case here, unlike localTime; jsonOf checks for it before calling.
std::string isoTime(ShelfTime time) {
    const std::time_t seconds = time;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void printShelf(const std::vector<ShelfBook>& books, bool json, std::ostream& out) {
    // Only for the file names; a conversion that cannot be opened leaves its book's file
    // unnamed, and update says why.
    const ShelfConversions conversions = openShelfConversions(books).conversions;
    if (json) {
        nlohmann::json array = nlohmann::json::array();
        for (const ShelfBook& book : books) array.push_back(jsonOf(book, conversions));
        // An address or path that is not UTF-8 still gives valid JSON.
        out << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        return;
    }
    // Only text mode says the shelf is empty; JSON mode has already printed "[]".
    if (books.empty()) {
        out << "书架上还没有书。" << std::endl;
        return;
    }
    for (const ShelfBook& book : books) {
        out << book.number << ". " << shownBookName(book);
        if (!book.author.empty()) out << " " << printableLine(book.author);
        out << "  目录 " << book.listed << " 章，已存 " << book.held << " 章，上次新增 "
            << book.lastAdded << " 章，检查于 " << localTime(book.checked) << '\n';
        const std::filesystem::path file = shelfBookFile(book, conversions);
        // An empty path from shelfBookFile, as when its conversion could not be opened, falls back
        // to the book's address.
        out << "   " << printableText(file.empty() ? book.url : file.string()) << '\n';
    }
    out << std::flush;
}

}  // namespace zanbo
