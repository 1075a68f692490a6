#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/html_to_text.h"
#include "html/parsed_text.h"
#include "html/stripped_text.h"
#include "html/text_layout.h"
#include "html/text_with_breaks.h"
#include "text/gbk.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Code page 936 as the converter writes it: ASCII, the single bytes 0x80 and 0xFF, or a lead
// byte 0x81-0xFE followed by a trail byte 0x40-0xFE other than 0x7F.
bool isCodePage936(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x80 || byte == 0xFF) continue;
        if (i + 1 == text.size()) return false;
        const auto trail = static_cast<unsigned char>(text[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    }
    return true;
}

bool hasOnlyLineBreakPairs(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view fragment(reinterpret_cast<const char*>(data), size);
    const zanbo::Text text = zanbo::htmlToText(fragment);
    require(text.find('\0') == std::string::npos);
    require(isCodePage936(text));
    require(hasOnlyLineBreakPairs(text));
    require(!text.starts_with("\r\n") && !text.ends_with("\r\n"));
    require(zanbo::htmlToText(fragment) == text);
    require(zanbo::htmlToTextReleasing(zanbo::Text(fragment)) == text);

    // Where the shortcut for plain chapters takes a fragment, the parser must read it the same.
    const std::string utf8 = zanbo::gbkToUtf8(fragment);
    zanbo::TextLayout plain(utf8.size());
    if (zanbo::appendTextWithBreaks(utf8, plain)) {
        zanbo::TextLayout parsed(utf8.size());
        zanbo::appendParsedText(utf8, parsed);
        require(std::move(plain).finish() == std::move(parsed).finish());
    }

    // The fallback for markup too costly to parse keeps the same shape of result.
    zanbo::TextLayout stripped(utf8.size());
    zanbo::appendStrippedText(utf8, stripped);
    const std::string strippedText = std::move(stripped).finish();
    require(hasOnlyLineBreakPairs(strippedText));
    require(!strippedText.starts_with("\r\n") && !strippedText.ends_with("\r\n"));
    return 0;
}
