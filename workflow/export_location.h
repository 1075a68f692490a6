#pragma once

#include <filesystem>
#include <functional>

#include "workflow/user_folders.h"

namespace zanbo {

// A directory that exists and where the user may create files.
bool isWritableDirectory(const std::filesystem::path& directory);

struct ExportLocation {
    std::filesystem::path directory;
    // True when the book goes somewhere other than the program's directory, so the user must be
    // told where.
    bool elsewhere = false;
};

using WritableCheck = std::function<bool(const std::filesystem::path&)>;

// The program's directory when the user can write there; otherwise the download folder, else
// the home folder. Home is the last resort even when it is not writable: the write then fails
// and says so.
ExportLocation chooseExportLocation(const std::filesystem::path& programDirectory,
                                    const UserFolders& user,
                                    const WritableCheck& writable = isWritableDirectory);

}  // namespace zanbo
