#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanbo::test {

// One member of a zip archive as libzip reads it.
struct ZipEntry {
    std::string name;
    std::string contents;
    bool stored = false;
    int localExtraFields = 0;
    int centralExtraFields = 0;
};

// The archive's members in their order, or nothing when it cannot be read whole.
std::optional<std::vector<ZipEntry>> zipEntries(std::string_view archive);

// The contents of the member of that name, or nothing.
std::optional<std::string> entryContents(const std::vector<ZipEntry>& entries,
                                         std::string_view name);

}  // namespace zanbo::test
