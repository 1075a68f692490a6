#include "markup_text.h"

#include <algorithm>
#include <optional>
#include <string>

#include "body_fragment.h"
#include "markup_bounds.h"
#include "rendered_text.h"
#include "stripped_markup.h"

namespace zanbo {
namespace {

// What a parse may allocate in all: ordinary markup needs about ten times its size, a page of
// nothing but br tags some sixty times; beyond the budget, the markup is stripped instead.
std::size_t parseBudget(std::size_t sourceSize) {
    constexpr std::size_t kFloor = 8 << 20, kCeiling = 48 << 20, kPerSourceByte = 32;
    return std::clamp(sourceSize * kPerSourceByte, kFloor, kCeiling);
}

}  // namespace

void appendMarkupText(std::string_view utf8, InnerTextBuilder& text) {
    const std::optional<std::string> bounded = boundMarkup(utf8);
    const std::string_view source = bounded ? std::string_view(*bounded) : utf8;
    if (const auto parsed = BodyFragment::parse(source, parseBudget(source.size()))) {
        appendRenderedText(parsed->root(), text);
    } else {
        appendStrippedText(source, text);
    }
}

}  // namespace zanbo
