#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zanbo {

// What an EPUB written before says of itself, so that a new writing of the same book keeps the
// date it was first written.
struct KeptBookDates {
    std::string identifier;
    // Its dc:date, else its dcterms:modified (the earliest writing it knows of).
    std::optional<std::chrono::system_clock::time_point> firstWritten;
};

// A time in the one form the package document writes: CCYY-MM-DDThh:mm:ssZ, exactly, from 1970
// to 2200.
std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(std::string_view text);

// The time in that form, as the package document writes it.
std::string utcTimestamp(std::chrono::system_clock::time_point time);

// From a package document's text; empty members for what it lacks.
KeptBookDates packageDates(std::string_view packageDocument);

// From the book at path; nothing when it is missing or is no EPUB this program wrote.
std::optional<KeptBookDates> keptBookDates(const std::filesystem::path& path);

}  // namespace zanbo
