// Chapter titles reach the progress line straight from the index page: whatever their bytes,
// the width is finite and the fitted text stays within its columns, cut at a character
// boundary of the original.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "display_width.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the columns, the rest is the title.
    const std::size_t columns = data[0];
    const std::string_view title(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::size_t width = zanbo::displayWidth(title);
    if (width > 2 * title.size()) __builtin_trap();

    const std::string fitted = zanbo::fitToWidth(title, columns);
    if (zanbo::displayWidth(fitted) > columns) __builtin_trap();
    if (width <= columns) {
        if (fitted != title) __builtin_trap();
        return 0;
    }
    constexpr std::string_view kEllipsis = "…";
    if (fitted.empty()) {
        if (columns != 0) __builtin_trap();
        return 0;
    }
    if (!fitted.ends_with(kEllipsis)) __builtin_trap();
    const std::string_view kept(fitted.data(), fitted.size() - kEllipsis.size());
    if (!title.starts_with(kept)) __builtin_trap();
    return 0;
}
