#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "shelf/shelf_store.h"

namespace zanbo {

// The shelf's file opened for a command, or why it could not be.
struct ShelfOpening {
    enum class Problem {
        None,
        // The folder or the file cannot be written: nothing was touched.
        NotWritable,
        // The file was written by a later release of the program: nothing was touched.
        NewerRelease,
        // Another run holds the store longer than the busy timeout allows.
        Busy,
    };

    std::unique_ptr<ShelfStore> store;
    Problem problem = Problem::None;
    // Set when a damaged or unopenable file was moved here and a new shelf begun.
    std::filesystem::path movedAside;
};

// Opens the shelf in file, making its folder (private) and the file (readable by its owner
// only) as needed. A file that cannot be opened or is damaged is renamed beside itself, never
// overwritten nor deleted, and a new shelf starts in its place.
ShelfOpening openShelf(const std::filesystem::path& file);

}  // namespace zanbo
