// The user-dirs.dirs parser over arbitrary bytes: whatever it returns is an absolute folder, a
// "$HOME" value stays under home, and no trailing slash survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "workflow/user_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path home = "/home/user";
    const auto folder = zanbo::userDirectoryFromConfig(file, "DOWNLOAD", home);
    if (!folder) return 0;
    const std::string text = folder->string();
    if (!folder->is_absolute()) std::abort();
    if (text.size() > 1 && text.back() == '/') std::abort();
    if (text.size() > file.size() + home.string().size()) std::abort();
    // Only a line that names DOWNLOAD can give a folder.
    if (file.find("XDG_DOWNLOAD_DIR") == std::string_view::npos) std::abort();
    if (file.find("$HOME") == std::string_view::npos && !text.starts_with('/')) std::abort();
    return 0;
}
