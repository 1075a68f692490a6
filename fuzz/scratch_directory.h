#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zanbo::fuzzing {

// A directory of the fuzzing process's own under the temporary directory, removed at exit.
inline const std::filesystem::path& scratchDirectory() {
    static const std::filesystem::path directory = [] {
        std::string pattern = std::filesystem::temp_directory_path() / "zanbo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDirectory(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return directory;
}

}  // namespace zanbo::fuzzing
