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

// What to keep when a session that read loaded at its start ends with current, while another
// run may have written onDisk meanwhile. Cookies are one per domain, path and name: the ones the
// session set or changed win; the ones it left as it found them keep the disk's value; one it
// dropped goes unless the disk has a newer one. Only persistent cookies that outlive now remain.
std::vector<std::string> mergeCookieLines(const std::vector<std::string>& onDisk,
                                          const std::vector<std::string>& loaded,
                                          const std::vector<std::string>& current, std::time_t now);

// Merges current into file as mergeCookieLines says, under an exclusive lock on a lock file
// beside it that every saving run takes, so that two runs at once both keep their cookies. False
// when the file could not be written.
bool saveCookieFile(const std::filesystem::path& file, const std::vector<std::string>& loaded,
                    const std::vector<std::string>& current);

// Whether cookies can be kept in file: its folder exists or can be made and written, and
// nothing else stands in the file's place.
bool canKeepCookiesIn(const std::filesystem::path& file);

}  // namespace zanbo
