// Chapter titles, authors and addresses reach the terminal straight from the index page:
// whatever their bytes, what is printed holds no control character and is well-formed UTF-8,
// and the progress line's fitted title stays within its columns, cut at a character boundary.
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/display_width.h"
#include "cli/terminal_text.h"

namespace {

void checkPrintable(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) __builtin_trap();
    }
}

void checkFitted(std::string_view title, std::size_t columns) {
    const std::size_t width = zanbo::displayWidth(title);
    if (width > 2 * title.size()) __builtin_trap();
    const std::string fitted = zanbo::fitToWidth(title, columns);
    if (zanbo::displayWidth(fitted) > columns) __builtin_trap();
    if (width <= columns) {
        if (fitted != title) __builtin_trap();
        return;
    }
    constexpr std::string_view kEllipsis = "…";
    if (fitted.empty()) {
        if (columns != 0) __builtin_trap();
        return;
    }
    if (!fitted.ends_with(kEllipsis)) __builtin_trap();
    if (!title.starts_with(std::string_view(fitted).substr(0, fitted.size() - kEllipsis.size()))) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the columns, the rest is the text.
    const std::size_t columns = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string printable = zanbo::printableText(text);
    checkPrintable(printable);
    checkPrintable(zanbo::printableLine(std::string(text)));
    const std::string message = zanbo::printableMessage(std::string(text));
    for (std::size_t begin = 0; begin <= message.size();) {
        const std::size_t end = std::min(message.find('\n', begin), message.size());
        checkPrintable(std::string_view(message).substr(begin, end - begin));
        begin = end + 1;
    }
    checkFitted(printable, columns);
    checkFitted(text, columns);
    return 0;
}
