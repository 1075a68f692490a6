#pragma once

#include <filesystem>
#include <string_view>

#include "text.h"

namespace zanbo {

// The book file's name for a GBK title: characters that could leave the directory or that
// file systems refuse become "_", so a hostile page cannot write elsewhere. Returned in the
// file system's encoding (UTF-8).
std::filesystem::path bookFileName(std::string_view bookTitle);

// Writes bytes to path through a temporary file in the same directory that is renamed over
// it, so a failed write leaves the old file as it was. False on any failure.
bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zanbo
