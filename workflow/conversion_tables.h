#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/chinese_conversion.h"
#include "workflow/conversion_kinds.h"
#include "workflow/prefix_table.h"

namespace zanbo {

// An OpenCC configuration's conversion rebuilt from its own dictionaries, giving what OpenCC's
// converter gives (longest-match segmentation, then every step of the chain over each segment)
// many times faster: what each word and each character outside words becomes is worked out
// once, when the tables are loaded, and the text is then read once.
class ConversionTables {
public:
    // Null when the configuration uses what the tables do not know (another segmentation, text
    // dictionaries) or cannot be read; OpenCC's own converter serves then. Dictionaries are
    // looked for beside the configuration, then in fallbackDirectory, as OpenCC does.
    static std::unique_ptr<const ConversionTables> load(
        const std::filesystem::path& configuration, const std::filesystem::path& fallbackDirectory);

    // Well-formed UTF-8 in, UTF-8 out.
    std::string convert(std::string_view utf8) const;
    // GBK in, as the site sent it; out in the given encoding, GBK by the best fit. Empty when
    // the text holds bytes that form no GBK character.
    std::optional<ConvertedText> convertGbk(std::string_view gbk, TextEncoding encoding) const;

    // A step is a dictionary or a group of them, of which the first that matches counts.
    using Step = std::vector<std::shared_ptr<const PrefixTable>>;

private:
    // What a word or a character becomes, in both encodings a book file is written in: where in
    // outputBytes_ each form lies.
    struct Output {
        std::uint32_t utf8At = 0;
        std::uint32_t utf8Length = 0;
        std::uint32_t gbkAt = 0;
        std::uint32_t gbkLength = 0;
        std::uint32_t unwritable = 0;
    };

    class Writer;
    template <typename Reading>
    bool pass(std::string_view text, const Reading& reading, Writer& writer) const;
    // Where a run of plain characters read by GBK stopped, and after the last word it wrote.
    struct PlainRun;
    // Writes the characters from p on that need no full reading, and the words of two
    // characters where mayTakeWords.
    PlainRun copyPlain(const char* p, const char* end, const PlainCharacter* plain, Writer& writer,
                       bool mayTakeWords) const;

    // A pair of characters that begins words, by the GBK codes of both (gbkCharacterCode, the
    // first's shifted up 16 bits), and the output index of the word of just the two; or
    // kNoPairWord where only longer words begin with them, or kWalkFromPair where the
    // segmentation has more than one table.
    struct PairWord {
        std::uint32_t pair = 0;
        std::uint32_t output = 0;
    };
    static constexpr std::uint32_t kNoPairWord = 0xFFFFFFFE;
    static constexpr std::uint32_t kWalkFromPair = 0xFFFFFFFF;
    const PairWord* pairWord(std::uint32_t pair) const;
    void addPairWord(std::uint32_t pair, std::uint32_t output);

    static std::string stepOf(const Step& step, std::string_view segment);
    std::string chainOf(std::string_view segment) const;
    // The same over a stretch of characters outside words.
    std::string chainOfStretch(std::string_view stretch) const;
    void workOutShortcuts();
    std::vector<PlainCharacter> plainCharacters(const std::vector<std::uint32_t>& pairs,
                                                TextEncoding encoding) const;
    std::uint32_t characterKind(char32_t codePoint);
    std::uint32_t addOutput(std::string utf8);

    Step segmentation_;
    std::vector<Step> chain_;
    // The chain's first step without the segmentation's tables.
    Step firstStepOutsideWords_;

    std::vector<Output> outputs_;
    // Every output's bytes, with slack past the end so that a short one is copied as a block.
    std::string outputBytes_;
    // Each character's kind (conversion_kinds.h): what it becomes outside a word, and whether a
    // word, or a word of it alone, begins with it. Per code point below kDirectCodePoints; then
    // per GBK pair (lead << 8 | trail) for each encoding written, where reading into UTF-8 every
    // character has an output.
    std::vector<std::uint32_t> characters_;
    std::vector<std::uint32_t> gbkPairsToGbk_;
    std::vector<std::uint32_t> gbkPairsToUtf8_;
    // Per GBK code, for each encoding written (conversion_kinds.h).
    std::vector<PlainCharacter> plainToGbk_;
    std::vector<PlainCharacter> plainToUtf8_;
    // The filter of the first two characters of longer words, over GBK codes; and those pairs,
    // open addressed, with room to spare.
    std::vector<std::uint64_t> gbkWordPairs_;
    std::vector<PairWord> pairWords_;
    // The filter of the first three characters of words longer than two (conversion_kinds.h).
    std::vector<std::uint64_t> gbkWordTriples_;
    // Per table of the segmentation, per key: the output index of what that word becomes.
    std::vector<std::vector<std::uint32_t>> words_;
};

}  // namespace zanbo
