// What the shelf reads back of its own rows: a stored chapter text that does not unpack is
// refused, never trusted; and the chapter order it makes of held and listed links keeps every
// chapter once, in the site's order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "shelf/chapter_compression.h"
#include "shelf/chapter_order.h"

namespace {

zanbo::TextList linksOf(std::string_view bytes) {
    zanbo::TextList links;
    for (const char byte : bytes) links.push_back(std::string(1, static_cast<char>(byte % 8)));
    return links;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static zanbo::ChapterCompression compression;
    if (const auto text = compression.decompress(input)) {
        if (compression.decompress(compression.compress(*text)) != text) std::abort();
    }
    if (compression.decompress(compression.compress(input)) != std::string(input)) std::abort();

    const std::size_t half = size / 2;
    const zanbo::TextList held = linksOf(input.substr(0, half));
    const zanbo::TextList listed = linksOf(input.substr(half));
    const zanbo::TextList order = zanbo::mergedChapterOrder(held, listed);
    const std::set<zanbo::Text> distinct(order.begin(), order.end());
    if (distinct.size() != order.size()) std::abort();
    std::set<zanbo::Text> expected(held.begin(), held.end());
    expected.insert(listed.begin(), listed.end());
    if (distinct != expected) std::abort();
    // The listed links keep the site's order.
    std::set<zanbo::Text> seen;
    std::size_t at = 0;
    for (const zanbo::Text& link : listed) {
        if (!seen.insert(link).second) continue;
        while (at < order.size() && order[at] != link) ++at;
        if (at == order.size()) std::abort();
    }
    return 0;
}
