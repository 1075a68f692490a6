/*
 * Chooses where to export: the program's directory, then each candidate download folder, then
 * home, each tried with the given check.
 */
#include "workflow/export_location.h"

#include <unistd.h>

#include <vector>

namespace zanbo {

bool isWritableDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    return std::filesystem::is_directory(directory, error) &&
           ::access(directory.c_str(), W_OK | X_OK) == 0;
}

ExportLocation chooseExportLocation(const std::filesystem::path& programDirectory,
                                    const UserFolders& user, const WritableCheck& writable) {
    // An empty home leaves no fallback to build, so the program's directory is kept even when it
    // is not writable.
    if (writable(programDirectory) || user.home.empty()) return {programDirectory, false};
    const std::vector<std::filesystem::path> candidates = {userDownloadDirectory(user),
                                                           user.home / "Downloads"};
    for (const std::filesystem::path& candidate : candidates) {
        // Relative candidates are skipped.
        if (candidate.is_absolute() && writable(candidate)) return {candidate, true};
    }
    return {user.home, true};
}

}  // namespace zanbo
