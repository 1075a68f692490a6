// A page's text through a Simplified/Traditional conversion: whatever its bytes, the converter
// gives, byte for byte, what OpenCC's own converter gives, and well-formed UTF-8.
#include <opencc/opencc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "utf8_code_points.h"
#include "workflow/chinese_conversion.h"

namespace {

struct Pair {
    std::shared_ptr<const zanbo::ChineseConversion> ours;
    std::unique_ptr<opencc::SimpleConverter> reference;
};

Pair opened(const char* name) {
    Pair pair{.ours = zanbo::openChineseConversion(name).conversion};
    if (!pair.ours) abort();
    pair.reference = std::make_unique<opencc::SimpleConverter>(
        (zanbo::openccDataDirectory() / (std::string(name) + ".json")).string());
    return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Pair pairs[] = {opened("s2twp"), opened("s2hk"), opened("t2s")};
    // As the book's texts reach the conversion: GBK turned into UTF-8, without NULs, which end
    // OpenCC's input.
    std::string utf8 =
        zanbo::gbkToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    std::erase(utf8, '\0');
    for (const Pair& pair : pairs) {
        const std::string converted = pair.ours->convert(utf8);
        if (converted != pair.reference->Convert(utf8)) abort();
        if (!allCodePoints(converted, [](char32_t) { return true; })) abort();
    }
    return 0;
}
