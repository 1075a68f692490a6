#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace zanbo {

// The lines of a Netscape cookie file that hold a well-formed cookie whose expiry lies after
// now. Session cookies (expiry 0), expired ones, comments and damaged lines are left out.
std::vector<std::string> persistentCookieLines(const std::vector<std::string>& lines,
                                               std::time_t now);

// The persistent cookies in file; nothing when it is missing, unreadable or damaged.
std::vector<std::string> readCookieFile(const std::filesystem::path& file);

// Replaces file with the persistent cookies among lines, through a temporary file in the same
// directory, which is created when missing. Writes nothing when there is nothing to keep and no
// file yet. False when the file could not be written; an old file then stays as it was.
bool writeCookieFile(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace zanbo
