#include "html/parsed_text.h"

#include <algorithm>
#include <optional>
#include <string>

#include "html/body_fragment.h"
#include "html/parser_limits.h"
#include "html/stripped_text.h"
#include "html/tree_text.h"

namespace zanbo {
namespace {

// What a parse may allocate in all: ordinary markup needs about ten times its size, a page of
// nothing but br tags some sixty times; beyond the budget, the markup is stripped instead.
std::size_t parseBudget(std::size_t sourceSize) {
    constexpr std::size_t kFloor = 8 << 20, kCeiling = 48 << 20, kPerSourceByte = 32;
    return std::clamp(sourceSize * kPerSourceByte, kFloor, kCeiling);
}

}  // namespace

void appendParsedText(std::string_view utf8, TextLayout& text) {
    const std::optional<std::string> bounded = limitForParser(utf8);
    const std::string_view source = bounded ? std::string_view(*bounded) : utf8;
    if (const auto parsed = BodyFragment::parse(source, parseBudget(source.size()))) {
        appendTreeText(parsed->root(), text);
    } else {
        appendStrippedText(source, text);
    }
}

}  // namespace zanbo
