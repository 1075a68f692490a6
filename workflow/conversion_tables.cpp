/*
 * Loads an OpenCC JSON configuration into prefix tables and runs text through their chain of
 * steps. TableLoader turns each "dict" entry into a Step and shares tables by file name. load
 * fills segmentation_ and chain_, derives firstStepOutsideWords_, then calls workOutShortcuts.
 * stepOf, chainOf and chainOfStretch apply steps in order, with each step's output feeding the
 * next. Any exception while loading yields null.
 */
#include "workflow/conversion_tables.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>
#include <optional>

#include "text/utf8_decoding.h"

namespace zanbo {
namespace {

// The first table in the step with a nonzero match wins, even where a later table would match
// longer; an empty Match means none matched.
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
            // The pending unmatched run is flushed before the replacement so order is kept: for
            // "abc" where only "b" matches, "a" is written, then b's value, and "c" goes out after
            // the loop.
            out.append(segment.substr(runStart, at - runStart));
            out.append(*match.value);
            at += match.length;
            runStart = at;
            continue;
        }
        std::size_t length = 0;
        // Unmatched, only the position moves, by the code point's byte length, so the run grows
        // until the next match or the end.
        wellFormedCodePointAt(segment.substr(at), length);
        at += length;
    }
    out.append(segment.substr(runStart));
}

class TableLoader {
public:
    TableLoader(std::filesystem::path configurationDirectory, std::filesystem::path fallback)
        : configurationDirectory_(std::move(configurationDirectory)),
          fallback_(std::move(fallback)) {}

    // A group flattens its members' tables in order, so the first-match rule spans all of them. A
    // failing member, or any type other than group or ocd2, makes the whole step fail.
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
    // Cached by name, so a file named in both the segmentation and the chain yields the same
    // pointer, which load's std::find depends on. The file is looked for beside the configuration,
    // then in the fallback; null when neither opens.
    std::shared_ptr<const PrefixTable> file(const std::string& name) {
        if (const auto loaded = loaded_.find(name); loaded != loaded_.end()) return loaded->second;
        std::FILE* opened = std::fopen((configurationDirectory_ / name).c_str(), "rb");
        if (opened == nullptr) opened = std::fopen((fallback_ / name).c_str(), "rb");
        if (opened == nullptr) return nullptr;
        // Closes the file on every way out, including a throw from NewFromFile.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(opened, std::fclose);
        const opencc::MarisaDictPtr dictionary = opencc::MarisaDict::NewFromFile(opened);
        auto table = std::make_shared<PrefixTable>();
        // Each key keeps only its entry's default value, and finish() runs before the table is
        // cached or shared.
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

std::unique_ptr<const ConversionTables> ConversionTables::load(
    const std::filesystem::path& configuration, const std::filesystem::path& fallbackDirectory) {
    try {
        std::ifstream file(configuration);
        const nlohmann::json config = nlohmann::json::parse(file);
        TableLoader loader(configuration.parent_path(), fallbackDirectory);
        const nlohmann::json& segmentation = config.at("segmentation");
        // Only longest-match "mmseg" segmentation is rebuilt; any other type returns null.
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
        // Outside words the segmentation's own tables match nothing: had one matched there, the
        // segmentation would have found a word.
        if (!tables->chain_.empty()) {
            // Tables are compared by pointer, which is sound only because the loader hands out one
            // shared table per file name.
            for (const auto& table : tables->chain_.front()) {
                if (std::find(tables->segmentation_.begin(), tables->segmentation_.end(), table) ==
                    tables->segmentation_.end()) {
                    tables->firstStepOutsideWords_.push_back(table);
                }
            }
        }
        // Runs last, because it reads the segmentation, the chain and firstStepOutsideWords_.
        tables->workOutShortcuts();
        return tables;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string ConversionTables::stepOf(const Step& step, std::string_view segment) {
    std::string converted;
    converted.reserve(segment.size());
    convertSegment(step, segment, converted);
    return converted;
}

std::string ConversionTables::chainOf(std::string_view segment) const {
    std::string current(segment);
    for (const Step& step : chain_) current = stepOf(step, current);
    return current;
}

// Only the first step differs from chainOf, using firstStepOutsideWords_ in place of chain_[0].
std::string ConversionTables::chainOfStretch(std::string_view stretch) const {
    std::string current(stretch);
    for (std::size_t step = 0; step < chain_.size(); ++step) {
        current = stepOf(step == 0 ? firstStepOutsideWords_ : chain_[step], current);
    }
    return current;
}

}  // namespace zanbo
