/*
 * Wraps one OpenCC converter for Simplified/Traditional conversion of book text.
 * openChineseConversion checks the name against a fixed list, opens that configuration's JSON
 * under the data directory, and loads faster ConversionTables beside the handle; the result is
 * handed out as a shared const object. convert uses the tables for well-formed UTF-8 and OpenCC
 * otherwise. convertGbk tries the tables on the GBK bytes directly, else goes through UTF-8 and
 * OpenCC, and back to GBK by best fit, counting the characters GBK cannot hold.
 */
#include "workflow/chinese_conversion.h"

#include <opencc/opencc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "text/gbk.h"
#include "text/gbk_best_fit.h"
#include "workflow/conversion_tables.h"

namespace zanbo {
namespace {

// The order chineseConversionNames gives; openChineseConversion accepts no other name.
constexpr std::array<std::string_view, 7> kNames = {"s2t", "s2tw", "s2twp", "s2hk",
                                                    "t2s", "tw2s", "hk2s"};

// Both deleters give OpenCC's resources back through OpenCC's own functions when the unique_ptr
// goes.
struct OpenccCloser {
    void operator()(void* converter) const { opencc_close(converter); }
};
using OpenccHandle = std::unique_ptr<void, OpenccCloser>;

struct OpenccTextFree {
    void operator()(char* text) const { opencc_convert_utf8_free(text); }
};
using OpenccText = std::unique_ptr<char, OpenccTextFree>;

// opencc_open's failure is not a null pointer.
bool opened(opencc_t converter) {
    return converter != nullptr && converter != reinterpret_cast<opencc_t>(-1);
}

// Whether text is UTF-8 in form: lead bytes followed by as many continuation bytes as they say.
bool isWellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        // Lead bytes C0, C1 and F5 to FF, and a continuation byte 80 to BF where a lead is due,
        // fall to the last branch and fail.
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0x80) {
            return false;
        }
        // A sequence cut off by the end fails: E4 B8 as the last two bytes needs three but has
        // two.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

// Kept out of the header, so code that uses the class does not need OpenCC's header.
struct ChineseConversion::Converter {
    OpenccHandle handle;
    // The same conversion, faster; null where the configuration needs OpenCC itself.
    std::unique_ptr<const ConversionTables> tables;
};

namespace {

std::string convertedByOpencc(const OpenccHandle& handle, std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 16);
    // OpenCC reads its input up to a NUL, so a text that holds one goes through in pieces.
    while (!utf8.empty()) {
        // With no NUL left, find gives npos and min the whole rest. For "ab\0cd": "ab" is
        // converted, the NUL copied, then "cd" converted with end at the size, ending the loop;
        // NULs at either end are copied as well.
        const std::size_t end = std::min(utf8.find('\0'), utf8.size());
        if (end > 0) {
            const OpenccText converted(opencc_convert_utf8(handle.get(), utf8.data(), end));
            if (converted) {
                out.append(converted.get());
            } else {
                // Where OpenCC gives nothing back, the piece is kept unconverted.
                out.append(utf8.substr(0, end));
            }
        }
        if (end == utf8.size()) break;
        out += '\0';
        utf8.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

std::span<const std::string_view> chineseConversionNames() {
    return kNames;
}

std::filesystem::path openccDataDirectory() {
    // A reader's own OpenCC data (a newer dictionary, a private install) takes precedence.
    if (const char* own = std::getenv("ZANBO_OPENCC_DIR"); own != nullptr && *own != '\0') {
        return own;
    }
    return ZANBO_OPENCC_DATA_DIRECTORY;
}

ChineseConversion::ChineseConversion(std::string name, std::unique_ptr<Converter> converter)
    : name_(std::move(name)), converter_(std::move(converter)) {}

// Defined here, where Converter is complete, so unique_ptr can destroy it.
ChineseConversion::~ChineseConversion() = default;

std::string ChineseConversion::convert(std::string_view utf8) const {
    if (converter_->tables && isWellFormedUtf8(utf8)) return converter_->tables->convert(utf8);
    return convertedByOpencc(converter_->handle, utf8);
}

ConvertedText ChineseConversion::convertGbk(std::string_view gbk, TextEncoding encoding) const {
    // The tables give nothing where bytes form no GBK character, a lone lead byte at the end
    // included; the text then goes through OpenCC.
    if (converter_->tables) {
        if (std::optional<ConvertedText> converted =
                converter_->tables->convertGbk(gbk, encoding)) {
            return std::move(*converted);
        }
    }
    std::string utf8 = convert(gbkToUtf8(gbk));
    if (encoding == TextEncoding::Utf8) return {.text = std::move(utf8)};
    BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
    return {.text = std::move(fitted.text), .unwritable = fitted.unwritable};
}

std::string_view ChineseConversion::languageTag() const {
    if (name_ == "s2tw" || name_ == "s2twp") return "zh-Hant-TW";
    if (name_ == "s2hk") return "zh-Hant-HK";
    if (name_ == "s2t") return "zh-Hant";
    // t2s, tw2s and hk2s all land here.
    return "zh-Hans";
}

ChineseConversionOpening openChineseConversion(std::string_view name,
                                               const std::filesystem::path& dataDirectory) {
    // Checked before OpenCC is asked, so a misspelt name is told apart from missing data.
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) {
        return {.failure = ChineseConversionOpening::Failure::UnknownName};
    }
    // A full path: OpenCC then reads the dictionaries from the configuration's own folder.
    const std::filesystem::path configuration = dataDirectory / (std::string(name) + ".json");
    OpenccHandle handle(opencc_open(configuration.c_str()));
    if (!opened(handle.get())) {
        // The failure value is no handle to close.
        (void)handle.release();
        // OpenCC's message when it has one, else the configuration's path.
        const char* said = opencc_error();
        return {.failure = ChineseConversionOpening::Failure::MissingData,
                .detail = said != nullptr && *said != '\0' ? said : configuration.string()};
    }
    auto converter = std::make_unique<ChineseConversion::Converter>();
    converter->handle = std::move(handle);
    // A null result leaves every conversion to OpenCC.
    converter->tables = ConversionTables::load(configuration, ZANBO_OPENCC_DATA_DIRECTORY);
    // Built with new because the constructor is private, which make_shared could not reach.
    return {.conversion = std::shared_ptr<const ChineseConversion>(
                new ChineseConversion(std::string(name), std::move(converter)))};
}

}  // namespace zanbo
