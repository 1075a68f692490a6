#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shelf/shelf_store.h"
#include "workflow/chinese_conversion.h"

namespace zanbo {

// The conversions the books of one run are written through, by name, each opened once and
// shared by every book that names it: opening one reads its dictionaries.
using ShelfConversions =
    std::map<std::string, std::shared_ptr<const ChineseConversion>, std::less<>>;

struct ShelfConversionsOpening {
    ShelfConversions conversions;
    // The first name that could not be opened, and why; empty name when every one opened.
    std::string failedName;
    ChineseConversionOpening::Failure failure = ChineseConversionOpening::Failure::None;
    std::string detail;
};

// Opens every conversion the books name. On a failure the ones opened so far are kept, so a
// caller that only shows file names can still use them.
ShelfConversionsOpening openShelfConversions(
    const std::vector<ShelfBook>& books,
    const std::filesystem::path& dataDirectory = openccDataDirectory());

}  // namespace zanbo
