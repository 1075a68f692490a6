/*
 * Tests the EPUB date helpers: parsing a timestamp, reading a package document, and reading a kept
 * book file. parseUtcTimestamp takes only the strict "YYYY-MM-DDTHH:MM:SSZ" form and gives seconds
 * since the epoch. packageDates takes the identifier and the earlier of dc:date and
 * dcterms:modified. keptBookDates is expected to give nothing for any path that is not a readable
 * book.
 */
#include "workflow/epub/kept_book_dates.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_dir.h"

namespace zanbo {
namespace {

using std::chrono::system_clock;

// Rejected cases are a day that does not exist (2023 is no leap year), a year of 2723, one second
// before the epoch, month 13, hour 24, a missing or non-Z zone, a space in place of T, a letter in
// the day, and empty text.
TEST(KeptBookDatesTest, TimestampsAreReadInTheOneFormWrittenOnly) {
    struct Case {
        const char* text;
        std::optional<long long> seconds;
    };
    const Case cases[] = {
        {"2026-12-01T08:09:10Z", 1796112550},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2723-03-29T23:59:59Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2026-13-01T08:09:10Z", std::nullopt},
        {"2026-12-01T24:00:00Z", std::nullopt},
        {"2026-12-01T08:09:10", std::nullopt},
        {"2026-12-01T08:09:10+08:00", std::nullopt},
        {"2026-12-01 08:09:10Z", std::nullopt},
        {"2026-12-0aT08:09:10Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseUtcTimestamp(c.text);
        // The test stops at the first case whose presence is wrong, and c.text names that case;
        // the if below guards the dereference.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            // The value is compared as whole seconds since the epoch, so "1970-01-01T00:00:00Z"
            // must give exactly zero.
            EXPECT_EQ(parsed->time_since_epoch(), std::chrono::seconds(*c.seconds)) << c.text;
        }
    }
}

TEST(KeptBookDatesTest, PackageGivesItsIdentifierAndItsEarliestDate) {
    const char* const identifier = "<dc:identifier id=\"book-id\">urn:uuid:1</dc:identifier>";
    const char* const date = "<dc:date>2026-11-01T00:00:00Z</dc:date>";
    const char* const modified = "<meta property=\"dcterms:modified\">2026-12-01T00:00:00Z</meta>";

    // The modified time comes before dc:date in this text, so the earlier date (11-01) wins by
    // value, not by its place in the text.
    const KeptBookDates both = packageDates(std::string(identifier) + modified + date);
    EXPECT_EQ(both.identifier, "urn:uuid:1");
    EXPECT_EQ(both.firstWritten, parseUtcTimestamp("2026-11-01T00:00:00Z"));
    // A book written before dc:date was: its one writing is the earliest known.
    EXPECT_EQ(packageDates(std::string(identifier) + modified).firstWritten,
              parseUtcTimestamp("2026-12-01T00:00:00Z"));
    // "<dc:dates>" is a different element, and the trailing "<dc:date" is never closed, so neither
    // an identifier nor a date is found.
    const KeptBookDates none = packageDates("<dc:dates>2026-11-01T00:00:00Z</dc:dates><dc:date");
    EXPECT_EQ(none.identifier, "");
    EXPECT_FALSE(none.firstWritten);
}

// The cases are a path that does not exist, a directory, and a file that has the ZIP signature
// followed by plain text.
TEST(KeptBookDatesTest, FilesThatAreNoBookGiveNothing) {
    const test::TempDir directory;
    EXPECT_FALSE(keptBookDates(directory.path() / "missing.epub"));
    EXPECT_FALSE(keptBookDates(directory.path()));
    test::writeFile(directory.path() / "text.epub", "PK\x03\x04 not really");
    EXPECT_FALSE(keptBookDates(directory.path() / "text.epub"));
}

}  // namespace
}  // namespace zanbo
