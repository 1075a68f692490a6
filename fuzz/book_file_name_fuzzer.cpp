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
#include "workflow/book_file.h"

namespace {

const std::filesystem::path& exportDirectory() {
    return zanbo::fuzzing::scratchDirectory();
}

// Well-formed UTF-8 whose characters are no C0 or C1 control and no DEL.
bool isCleanUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned lead = bytes[i];
        std::size_t length = 0;
        char32_t codePoint = 0, lowest = 0;
        if (lead < 0x80) {
            length = 1, codePoint = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, codePoint = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, codePoint = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, codePoint = lead & 0x07, lowest = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
        }
        if (codePoint < lowest || codePoint > 0x10FFFF) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return false;
        i += length;
    }
    return true;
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
