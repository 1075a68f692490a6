#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "text/text.h"

namespace zanbo {

// The book file's name for a GBK title, in the file system's encoding (UTF-8): the title is
// converted first, then "/", "\", the characters < > : " | ? * and control characters become
// "_", so no byte sequence of a hostile page's title can write elsewhere or cut the name. A
// title of "." or ".." becomes "_"; a name over 255 bytes is shortened at a character boundary,
// keeping the extension.
std::filesystem::path bookFileName(std::string_view bookTitle, std::string_view extension = ".txt");
// The same rule for a title already in UTF-8.
std::filesystem::path bookFileNameOfUtf8(std::string_view utf8Title,
                                         std::string_view extension = ".txt");

// Writes all of bytes to fd, going on after an interrupted write; false on a failed one.
bool writeAll(int fd, std::string_view bytes);

// Writes a file's contents into fd, a new empty file open for reading and writing; false when
// making or writing them failed.
using FileContents = std::function<bool(int fd)>;

// Writes a file's contents to path through a temporary file in the same directory that is
// renamed over it, so a failed write leaves the old file as it was. False on any failure.
bool replaceFile(const std::filesystem::path& path, const FileContents& contents);
bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zanbo
