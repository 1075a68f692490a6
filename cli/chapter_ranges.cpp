/*
 * Parses the --chapters text into closed, 1-based ranges and answers membership questions over
 * them. parse splits the text at commas, and each part is either one number or a dash with
 * optional ends. position reads each number and caps it so it fits an int below the open-end
 * marker. contains, chosenWithin and reachesBeyond scan the ranges as stored, with overlaps and
 * repeats kept as given.
 */
#include "cli/chapter_ranges.h"

#include <algorithm>

namespace zanbo {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A position: decimal digits only. One past any list a site could have is as good as a larger
// one, so large numbers stop there instead of overflowing.
std::optional<int> position(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capped at kOpenEnd - 1 after each digit, so value * 10 never overflows and a written
        // number never equals the open-end marker: "99999999999" gives 2147483646.
        value = std::min<long long>(value * 10 + (c - '0'), ChapterRanges::kOpenEnd - 1);
    }
    // Zero, written as "0" or "000", is not a position.
    if (value < 1) return std::nullopt;
    return static_cast<int>(value);
}

ChapterRanges::Parsed failed(std::string error) {
    return {.error = std::move(error)};
}

}  // namespace

ChapterRanges::Parsed ChapterRanges::parse(std::string_view text) {
    ChapterRanges parsed;
    // Example: "-20, 250-" gives {1, 20} and {250, kOpenEnd}.
    if (trimmed(text).empty()) return failed("章节范围为空 / the chapter range is empty");
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view part = trimmed(text.substr(0, comma));
        const std::string shown(part);
        // A trailing comma, as in "1,", leaves an empty last part and fails here.
        if (part.empty()) return failed("章节范围中有空项 / an empty range between commas");
        // Only the first dash splits the part, so "1-2-3" fails because "2-3" is not a number.
        const std::size_t dash = part.find('-');
        Range range;
        if (dash == std::string_view::npos) {
            const std::optional<int> only = position(part);
            if (!only) return failed("不是章节序号 / not a chapter number: " + shown);
            range = {*only, *only};
        } else {
            const std::string_view from = trimmed(part.substr(0, dash));
            const std::string_view to = trimmed(part.substr(dash + 1));
            const std::optional<int> first = from.empty() ? std::optional(1) : position(from);
            const std::optional<int> last = to.empty() ? std::optional(kOpenEnd) : position(to);
            // A lone "-" would name the whole list, and it is refused.
            if (!first || !last || (from.empty() && to.empty())) {
                return failed("不是章节范围 / not a chapter range: " + shown);
            }
            if (*first > *last) return failed("章节范围为空 / an empty range: " + shown);
            range = {*first, *last};
        }
        parsed.ranges_.push_back(range);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return {.ranges = std::move(parsed)};
}

bool ChapterRanges::contains(int position) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [position](const Range& range) {
        return range.first <= position && position <= range.last;
    });
}

int ChapterRanges::chosenWithin(int count) const {
    int chosen = 0;
    // Tests each position against every range, so the cost grows with count times the number of
    // ranges.
    for (int position = 1; position <= count; ++position) chosen += contains(position) ? 1 : 0;
    return chosen;
}

bool ChapterRanges::reachesBeyond(int count) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [count](const Range& range) {
        // An open end never counts as beyond the list. With count 120, "100-150" and "130-" reach
        // beyond it, but "100-" does not.
        return range.first > count || (range.last != kOpenEnd && range.last > count);
    });
}

}  // namespace zanbo
