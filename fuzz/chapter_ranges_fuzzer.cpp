// A --chapters value: whatever the bytes, parsing either fails with a reason or gives ranges of
// positions from 1 whose first is not past their last; what they choose of a list never
// outnumbers it, and a range past the list is reported.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/chapter_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zanbo::ChapterRanges::Parsed parsed = zanbo::ChapterRanges::parse(text);
    if (parsed.ranges.has_value() == !parsed.error.empty()) abort();
    if (!parsed.ranges) return 0;
    if (parsed.ranges->ranges().empty()) abort();
    for (const zanbo::ChapterRanges::Range& range : parsed.ranges->ranges()) {
        if (range.first < 1 || range.first > range.last) abort();
        if (!parsed.ranges->contains(range.first) || !parsed.ranges->contains(range.last)) abort();
        if (parsed.ranges->contains(0)) abort();
    }
    for (const int count : {0, 1, 7, 500}) {
        const int chosen = parsed.ranges->chosenWithin(count);
        if (chosen < 0 || chosen > count) abort();
        // Nothing chosen of a non-empty list means every range lies past it.
        if (count > 0 && chosen == 0 && !parsed.ranges->reachesBeyond(count)) abort();
    }
    return 0;
}
