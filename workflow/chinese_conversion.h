#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zanbo {

// The Simplified/Traditional conversions a reader may ask for, by OpenCC's configuration names:
// s2t, s2tw, s2twp, s2hk, t2s, tw2s, hk2s.
std::span<const std::string_view> chineseConversionNames();

// Where OpenCC's configurations and dictionaries are read from: $ZANBO_OPENCC_DIR when set,
// else where the data package puts them.
std::filesystem::path openccDataDirectory();

struct ChineseConversionOpening;

enum class TextEncoding { Gbk, Utf8 };

// A text through the conversion in the book file's encoding, and how many of its characters GBK
// could not hold, each written by its best fit (never any in UTF-8).
struct ConvertedText {
    std::string text;
    std::size_t unwritable = 0;
};

// One OpenCC converter, opened once and used for a whole book (opening reads its dictionaries,
// which takes far longer than converting a chapter). Safe to use from several threads at once.
class ChineseConversion {
public:
    ~ChineseConversion();
    ChineseConversion(const ChineseConversion&) = delete;
    ChineseConversion& operator=(const ChineseConversion&) = delete;

    // UTF-8 in, UTF-8 out. Text OpenCC cannot take (it is not UTF-8) comes back as it was.
    std::string convert(std::string_view utf8) const;
    // GBK in, as a book's words are kept; the conversion in the given encoding out. Bytes that
    // form no GBK character come through as the GBK decoder reads them.
    ConvertedText convertGbk(std::string_view gbk, TextEncoding encoding) const;

    // The configuration's name, as the user gave it.
    const std::string& name() const { return name_; }
    // The language the converted book is in, as a BCP 47 tag: zh-Hans, zh-Hant, zh-Hant-TW or
    // zh-Hant-HK.
    std::string_view languageTag() const;

private:
    friend ChineseConversionOpening openChineseConversion(std::string_view,
                                                          const std::filesystem::path&);
    struct Converter;
    ChineseConversion(std::string name, std::unique_ptr<Converter> converter);

    std::string name_;
    std::unique_ptr<Converter> converter_;
};

// A conversion ready to use, or why there is none.
struct ChineseConversionOpening {
    enum class Failure { None, UnknownName, MissingData };
    std::shared_ptr<const ChineseConversion> conversion;
    Failure failure = Failure::None;
    // What OpenCC said of missing or unreadable data.
    std::string detail;
};

// Opens the named conversion with the configuration and dictionaries under dataDirectory.
ChineseConversionOpening openChineseConversion(
    std::string_view name, const std::filesystem::path& dataDirectory = openccDataDirectory());

}  // namespace zanbo
