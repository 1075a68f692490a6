// The book file's name: whatever bytes a page puts into the title, the name is well-formed
// UTF-8 without "/", NUL, control characters or the reserved characters, is neither "." nor
// "..", ends in its extension (".txt", or ".epub" for the EPUB), fits the file system's 255
// bytes, and can be created as one entry of the export directory.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "scratch_directory.h"
#include "utf8_code_points.h"
#include "workflow/book_file.h"

namespace {

const std::filesystem::path& exportDirectory() {
    return zanbo::fuzzing::scratchDirectory();
}

// Well-formed UTF-8 whose characters are no C0 or C1 control and no DEL.
bool isCleanUtf8(std::string_view text) {
    return allCodePoints(text, [](char32_t codePoint) {
        return !(codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F));
    });
}

void checkName(std::string_view title, std::string_view extension) {
    const std::filesystem::path name = zanbo::bookFileName(title, extension);
    const std::string bytes = name.string();
    if (!bytes.ends_with(extension) || bytes.size() > 255) abort();
    if (bytes.find_first_of("/\\<>:\"|?*") != std::string::npos) abort();
    if (!isCleanUtf8(bytes)) abort();
    const std::string_view stem =
        std::string_view(bytes).substr(0, bytes.size() - extension.size());
    if (stem == "." || stem == "..") abort();

    // A title of safe ASCII that fits is kept as it is.
    bool plain = title.size() <= 255 - extension.size() && title != "." && title != "..";
    for (char c : title) {
        plain = plain && c >= 0x20 && c < 0x7F &&
                std::string_view("/\\<>:\"|?*").find(c) == std::string_view::npos;
    }
    if (plain && stem != title) abort();

    const std::filesystem::path path = exportDirectory() / name;
    if (path.parent_path() != exportDirectory()) abort();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) abort();
    ::close(fd);
    ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view title(reinterpret_cast<const char*>(data), size);
    checkName(title, ".txt");
    checkName(title, ".epub");
    return 0;
}
