#include "workflow/conversion_tables.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>
#include <optional>

namespace zanbo {
namespace {

constexpr char32_t kRootArrayEnd = 0x30000;

std::size_t characterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// The code point at the start of well-formed utf8 and its length.
[[gnu::always_inline]] inline char32_t codePointAt(std::string_view utf8, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    length = std::min(characterLength(byte(0)), utf8.size());
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) |
                   (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

constexpr std::size_t kPairBits = std::size_t{1} << 21;

std::size_t pairBit(char32_t first, char32_t second) {
    return static_cast<std::size_t>(
               ((std::uint64_t{first} << 21 | second) * 0x9E3779B97F4A7C15ULL) >> 43) &
           (kPairBits - 1);
}

std::uint64_t slotKey(std::uint32_t node, char32_t codePoint) {
    return ((std::uint64_t{node} << 21) | codePoint) + 1;
}

std::size_t slotOf(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 29) & mask;
}

PrefixTable::Match longestOf(const ConversionTables::Step& step, std::string_view text) {
    for (const auto& table : step) {
        if (const PrefixTable::Match match = table->longest(text); match.length > 0) return match;
    }
    return {};
}

// One step of the chain over one segment, appended to out.
void convertSegment(const ConversionTables::Step& step, std::string_view segment,
                    std::string& out) {
    // Characters that match nothing are copied a run at a time.
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < segment.size()) {
        const PrefixTable::Match match = longestOf(step, segment.substr(at));
        if (match.length > 0) {
            out.append(segment.substr(runStart, at - runStart));
            out.append(*match.value);
            at += match.length;
            runStart = at;
            continue;
        }
        at +=
            std::min(characterLength(static_cast<unsigned char>(segment[at])), segment.size() - at);
    }
    out.append(segment.substr(runStart));
}

class TableLoader {
public:
    TableLoader(std::filesystem::path configurationDirectory, std::filesystem::path fallback)
        : configurationDirectory_(std::move(configurationDirectory)),
          fallback_(std::move(fallback)) {}

    std::optional<ConversionTables::Step> step(const nlohmann::json& dict) {
        const std::string type = dict.value("type", "");
        if (type == "group") {
            ConversionTables::Step group;
            for (const nlohmann::json& member : dict.at("dicts")) {
                std::optional<ConversionTables::Step> tables = step(member);
                if (!tables) return std::nullopt;
                group.insert(group.end(), tables->begin(), tables->end());
            }
            return group;
        }
        if (type != "ocd2") return std::nullopt;
        std::shared_ptr<const PrefixTable> table = file(dict.at("file").get<std::string>());
        if (!table) return std::nullopt;
        return ConversionTables::Step{table};
    }

private:
    std::shared_ptr<const PrefixTable> file(const std::string& name) {
        if (const auto loaded = loaded_.find(name); loaded != loaded_.end()) return loaded->second;
        std::FILE* opened = std::fopen((configurationDirectory_ / name).c_str(), "rb");
        if (opened == nullptr) opened = std::fopen((fallback_ / name).c_str(), "rb");
        if (opened == nullptr) return nullptr;
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(opened, std::fclose);
        const opencc::MarisaDictPtr dictionary = opencc::MarisaDict::NewFromFile(opened);
        auto table = std::make_shared<PrefixTable>();
        for (const auto& entry : *dictionary->GetLexicon()) {
            table->add(entry->Key(), entry->GetDefault());
        }
        table->finish();
        loaded_[name] = table;
        return table;
    }

    std::filesystem::path configurationDirectory_;
    std::filesystem::path fallback_;
    std::map<std::string, std::shared_ptr<const PrefixTable>> loaded_;
};

}  // namespace

PrefixTable::PrefixTable()
    : rootChildren_(kRootArrayEnd, 0),
      starts_(kRootArrayEnd / 64, 0),
      pairs_(kPairBits / 64, 0),
      keys_(1024, 0),
      children_(1024, 0) {}

std::uint32_t PrefixTable::child(std::uint32_t node, char32_t codePoint) const {
    if (node == 0 && codePoint < kRootArrayEnd) return rootChildren_[codePoint];
    const std::uint64_t key = slotKey(node, codePoint);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t slot = slotOf(key, mask);; slot = (slot + 1) & mask) {
        if (keys_[slot] == key) return children_[slot];
        if (keys_[slot] == 0) return 0;
    }
}

void PrefixTable::grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2, 0);
    std::vector<std::uint32_t> children(keys.size(), 0);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == 0) continue;
        std::size_t slot = slotOf(keys_[i], mask);
        while (keys[slot] != 0) slot = (slot + 1) & mask;
        keys[slot] = keys_[i];
        children[slot] = children_[i];
    }
    keys_.swap(keys);
    children_.swap(children);
}

std::uint32_t PrefixTable::addChild(std::uint32_t node, char32_t codePoint) {
    if (const std::uint32_t existing = child(node, codePoint); existing != 0) return existing;
    const auto made = static_cast<std::uint32_t>(valueOf_.size());
    valueOf_.push_back(0);
    if (node == 0 && codePoint < kRootArrayEnd) {
        rootChildren_[codePoint] = made;
        starts_[codePoint / 64] |= std::uint64_t{1} << (codePoint % 64);
        return made;
    }
    if ((used_ + 1) * 2 > keys_.size()) grow();
    const std::uint64_t key = slotKey(node, codePoint);
    const std::size_t mask = keys_.size() - 1;
    std::size_t slot = slotOf(key, mask);
    while (keys_[slot] != 0) slot = (slot + 1) & mask;
    keys_[slot] = key;
    children_[slot] = made;
    ++used_;
    return made;
}

void PrefixTable::add(std::string_view key, std::string value) {
    std::uint32_t node = 0;
    char32_t first = 0;
    for (int depth = 0; !key.empty(); ++depth) {
        std::size_t length = 0;
        const char32_t codePoint = codePointAt(key, length);
        if (depth == 0) first = codePoint;
        if (depth == 1) {
            const std::size_t bit = pairBit(first, codePoint);
            pairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        node = addChild(node, codePoint);
        key.remove_prefix(length);
    }
    if (node == 0) return;
    values_.push_back(std::move(value));
    valueOf_[node] = static_cast<std::uint32_t>(values_.size());
}

void PrefixTable::finish() {
    values_.shrink_to_fit();
    valueOf_.shrink_to_fit();
}

PrefixTable::Match PrefixTable::longest(std::string_view utf8) const {
    Match match;
    if (utf8.empty()) return match;
    std::size_t length = 0;
    const char32_t first = codePointAt(utf8, length);
    std::uint32_t node = 0;
    if (first < kRootArrayEnd) {
        if ((starts_[first / 64] & (std::uint64_t{1} << (first % 64))) == 0) return match;
        node = rootChildren_[first];
    } else {
        node = child(0, first);
    }
    std::size_t at = length;
    for (int depth = 1; node != 0; ++depth) {
        if (const std::uint32_t value = valueOf_[node]; value != 0) {
            match = {.length = at, .value = &values_[value - 1]};
        }
        if (at >= utf8.size()) break;
        const char32_t codePoint = codePointAt(utf8.substr(at), length);
        if (depth == 1) {
            const std::size_t bit = pairBit(first, codePoint);
            if ((pairs_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) break;
        }
        node = child(node, codePoint);
        at += length;
    }
    return match;
}

std::unique_ptr<const ConversionTables> ConversionTables::load(
    const std::filesystem::path& configuration, const std::filesystem::path& fallbackDirectory) {
    try {
        std::ifstream file(configuration);
        const nlohmann::json config = nlohmann::json::parse(file);
        TableLoader loader(configuration.parent_path(), fallbackDirectory);
        const nlohmann::json& segmentation = config.at("segmentation");
        if (segmentation.value("type", "") != "mmseg") return nullptr;
        auto tables = std::unique_ptr<ConversionTables>(new ConversionTables);
        std::optional<Step> segmenter = loader.step(segmentation.at("dict"));
        if (!segmenter) return nullptr;
        tables->segmentation_ = std::move(*segmenter);
        for (const nlohmann::json& conversion : config.at("conversion_chain")) {
            std::optional<Step> step = loader.step(conversion.at("dict"));
            if (!step) return nullptr;
            tables->chain_.push_back(std::move(*step));
        }
        return tables;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string ConversionTables::convert(std::string_view utf8) const {
    // Segments by the longest match, characters that start none running together.
    std::string current(utf8);
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    std::size_t runStart = 0;
    while (at < utf8.size()) {
        const PrefixTable::Match match = longestOf(segmentation_, utf8.substr(at));
        if (match.length == 0) {
            at += std::min(characterLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
            continue;
        }
        if (runStart < at) ends.push_back(at);
        at += match.length;
        ends.push_back(at);
        runStart = at;
    }
    if (runStart < utf8.size()) ends.push_back(utf8.size());
    // Each step takes every segment on its own.
    std::string next;
    std::vector<std::size_t> nextEnds;
    for (const Step& step : chain_) {
        next.clear();
        next.reserve(current.size() + current.size() / 8);
        nextEnds.clear();
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            convertSegment(step, std::string_view(current).substr(start, end - start), next);
            nextEnds.push_back(next.size());
            start = end;
        }
        current.swap(next);
        ends.swap(nextEnds);
    }
    return current;
}

}  // namespace zanbo
