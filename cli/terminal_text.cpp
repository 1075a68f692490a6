/*
 * Makes UTF-8 printable one code point at a time. printableMessage splits GBK on CRLF and passes
 * each piece through printableLine, which converts it and then filters it.
 */
#include "cli/terminal_text.h"

#include <unicode/utf8.h>

#include "text/gbk.h"

namespace zanbo {
namespace {

bool isControl(UChar32 c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

}  // namespace

std::string printableText(std::string_view utf8) {
    std::string printable;
    printable.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c = 0;
        // U8_NEXT moves offset past one code point, or past ill-formed bytes with c negative, so
        // the loop always advances.
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) {
            printable += "\uFFFD";
        } else if (isControl(c)) {
            printable += '?';
        } else {
            // A kept character is copied as its own bytes from start to offset, not encoded again.
            printable.append(utf8.substr(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(offset - start)));
        }
    }
    return printable;
}

std::string printableLine(const Text& gbk) {
    return printableText(gbkToUtf8(gbk));
}

std::string printableMessage(const Text& gbk) {
    static constexpr std::string_view kLineBreak = "\r\n";
    std::string lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = gbk.find(kLineBreak, begin);
        // For "a\r\nb" this gives "a\nb"; a trailing CRLF leaves an empty last line.
        lines += printableLine(gbk.substr(begin, end == Text::npos ? Text::npos : end - begin));
        if (end == Text::npos) return lines;
        lines += '\n';
        begin = end + kLineBreak.size();
    }
}

}  // namespace zanbo
