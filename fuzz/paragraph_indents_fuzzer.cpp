// The paragraph-indent rule against a model: walk the text a character at a time (a byte of
// 0x80 or above takes the next byte along) and replace "\r\n" + four blanks found at a
// character's start by two blanks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workflow/paragraph_indents.h"

namespace {

std::string modelCollapse(std::string_view text) {
    constexpr std::string_view kIndent = "\r\n    ";
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at, kIndent.size()) == kIndent) {
            out += "  ";
            at += kIndent.size();
            continue;
        }
        const bool twoBytes = static_cast<unsigned char>(text[at]) >= 0x80;
        const std::size_t length = twoBytes && at + 1 < text.size() ? 2 : 1;
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string collapsed = zanbo::collapseParagraphIndents(text);
    if (collapsed != modelCollapse(text)) abort();
    if (collapsed.size() > text.size()) abort();
    return 0;
}
