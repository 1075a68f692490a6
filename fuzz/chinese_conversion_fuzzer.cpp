// A page's text through a Simplified/Traditional conversion: whatever its bytes, the converter
// gives, byte for byte, what OpenCC's own converter gives, and well-formed UTF-8; read straight
// from GBK into either encoding, it gives the same, GBK by the best fit.
#include <opencc/opencc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "text/gbk_best_fit.h"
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
    static const Pair pairs[] = {opened("s2twp"), opened("s2hk"), opened("t2s"), opened("tw2s")};
    // As the book's texts reach the conversion, without NULs, which end OpenCC's input; and the
    // same read back into GBK, which is then GBK throughout and takes the short way whole.
    std::string gbk(reinterpret_cast<const char*>(data), size);
    std::erase(gbk, '\0');
    const std::string readBack = zanbo::utf8ToGbk(zanbo::gbkToUtf8(gbk));
    for (const std::string& text : {gbk, readBack}) {
        const std::string utf8 = zanbo::gbkToUtf8(text);
        for (const Pair& pair : pairs) {
            const std::string expected = pair.reference->Convert(utf8);
            const std::string converted = pair.ours->convert(utf8);
            if (converted != expected) abort();
            if (!allCodePoints(converted, [](char32_t) { return true; })) abort();

            if (pair.ours->convertGbk(text, zanbo::TextEncoding::Utf8).text != expected) abort();
            const zanbo::ConvertedText inGbk =
                pair.ours->convertGbk(text, zanbo::TextEncoding::Gbk);
            const zanbo::BestFitGbk fitted = zanbo::utf8ToGbkBestFitCounted(expected);
            if (inGbk.text != fitted.text || inGbk.unwritable != fitted.unwritable) abort();
        }
    }
    return 0;
}
