/*
 * Opens each distinct non-empty conversion name among the books once, keyed by name, so books that
 * name the same conversion share the opened one.
 */
#include "shelf/shelf_conversions.h"

namespace zanbo {

ShelfConversionsOpening openShelfConversions(const std::vector<ShelfBook>& books,
                                             const std::filesystem::path& dataDirectory) {
    ShelfConversionsOpening opening;
    for (const ShelfBook& book : books) {
        const std::string& name = book.file.conversion;
        if (name.empty() || opening.conversions.contains(name)) continue;
        ChineseConversionOpening opened = openChineseConversion(name, dataDirectory);
        if (!opened.conversion) {
            // Only the first failure is reported; later failing names are passed over silently and
            // do not stop the remaining names from opening.
            if (opening.failedName.empty()) {
                opening.failedName = name;
                opening.failure = opened.failure;
                opening.detail = std::move(opened.detail);
            }
            continue;
        }
        opening.conversions.emplace(name, std::move(opened.conversion));
    }
    return opening;
}

}  // namespace zanbo
