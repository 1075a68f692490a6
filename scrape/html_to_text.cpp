#include "html_to_text.h"

#include <algorithm>
#include <string>
#include <utility>

#include "body_fragment.h"
#include "gbk.h"
#include "inner_text_builder.h"
#include "markup_bounds.h"
#include "plain_chapter_text.h"
#include "rendered_text.h"
#include "stripped_markup.h"

namespace zanbo {
namespace {

// What a parse may allocate in all: ordinary markup needs a few times its size; beyond the
// budget, the conversion falls back to stripping the markup.
std::size_t parseBudget(std::size_t sourceSize) {
    constexpr std::size_t kFloor = 16 << 20, kCeiling = 80 << 20, kPerSourceByte = 64;
    return std::clamp(sourceSize * kPerSourceByte, kFloor, kCeiling);
}

void appendMarkupText(std::string_view utf8, InnerTextBuilder& text) {
    const std::optional<std::string> bounded = boundMarkup(utf8);
    const std::string_view source = bounded ? std::string_view(*bounded) : utf8;
    if (const auto parsed = BodyFragment::parse(source, parseBudget(source.size()))) {
        appendRenderedText(parsed->root(), text);
    } else {
        appendStrippedText(source, text);
    }
}

}  // namespace

Text htmlToText(std::string_view fragment) {
    const std::string utf8 = gbkToUtf8(fragment);
    {
        InnerTextBuilder text(utf8.size());
        if (appendPlainChapterText(utf8, text)) return utf8ToGbk(std::move(text).finish());
    }
    InnerTextBuilder text(utf8.size());
    appendMarkupText(utf8, text);
    return utf8ToGbk(std::move(text).finish());
}

}  // namespace zanbo
