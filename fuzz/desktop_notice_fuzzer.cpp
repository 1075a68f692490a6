// Book titles reach the desktop notice straight from the index page: whatever their bytes, the
// body is well-formed UTF-8 with a line per book that got chapters and no other control
// character, and for a server that reads markup the titles are plain text once unescaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/desktop_notice.h"
#include "utf8_code_points.h"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    if (text.empty()) return result;
    for (std::size_t begin = 0;;) {
        const std::size_t end = text.find('\n', begin);
        result.push_back(text.substr(begin, end - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return result;
}

void checkUtf8WithoutControls(std::string_view text) {
    const bool printable = allCodePoints(text, [](char32_t c) {
        return c == '\n' || !(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F));
    });
    if (!printable) __builtin_trap();
}

// The markup's text: its five entities read back, and no tag.
std::string unescaped(std::string_view markup) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string text;
    for (std::size_t at = 0; at < markup.size();) {
        if (markup[at] == '<' || markup[at] == '>') __builtin_trap();
        if (markup[at] != '&') {
            text += markup[at++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, character] : kEntities) {
            if (markup.substr(at).starts_with(entity)) {
                text += character;
                at += entity.size();
                known = true;
                break;
            }
        }
        if (!known) __builtin_trap();
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each book: its title's length, its chapters added (as a signed byte), its title.
    std::vector<zanbo::ArrivedChapters> books;
    std::size_t withChapters = 0;
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = data[at];
        const auto added = static_cast<std::int8_t>(data[at + 1]);
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        books.push_back({std::string(reinterpret_cast<const char*>(data + at), taken), added});
        if (added > 0) ++withChapters;
        at += taken;
    }

    const std::string plain = zanbo::desktopNoticeBody(books, false);
    const std::string markup = zanbo::desktopNoticeBody(books, true);
    checkUtf8WithoutControls(plain);
    checkUtf8WithoutControls(markup);
    const std::vector<std::string_view> plainLines = lines(plain);
    const std::vector<std::string_view> markupLines = lines(markup);
    if (plainLines.size() != withChapters || markupLines.size() != withChapters) __builtin_trap();

    std::size_t line = 0;
    for (const zanbo::ArrivedChapters& book : books) {
        if (book.added <= 0) continue;
        const std::string ending = "》 新增 " + std::to_string(book.added) + " 章";
        if (!plainLines[line].starts_with("《") || !plainLines[line].ends_with(ending)) {
            __builtin_trap();
        }
        if (unescaped(markupLines[line]) != plainLines[line]) __builtin_trap();
        ++line;
    }
    return 0;
}
