/*
 * Reads back what an earlier EPUB says of itself. packageOf opens the archive with libzip and
 * reads OEBPS/content.opf whole. packageDates takes the dc:identifier text and a first-written
 * time from that document, and keptBookDates chains the two steps. Elements are found by plain
 * string search rather than an XML parser, so this depends on the exact markup packageDocument
 * writes. parseUtcTimestamp and utcTimestamp convert between time points and the one
 * CCYY-MM-DDThh:mm:ssZ form.
 */
#include "workflow/epub/kept_book_dates.h"

#include <zip.h>

#include <ctime>
#include <memory>

#include "workflow/epub/epub_contents.h"
#include "workflow/epub/zip_archive.h"

namespace zanbo {
namespace {

// Our package documents take a few hundred bytes a chapter; anything far larger is not ours.
constexpr zip_uint64_t kLargestPackage = 16 * 1024 * 1024;

// Closes a file opened by zip_fopen on every return path of packageOf.
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// The text of the first element named tag (with any attributes), up to the next markup.
std::string_view elementText(std::string_view document, std::string_view tag) {
    for (std::size_t at = document.find(tag); at != std::string_view::npos;
         at = document.find(tag, at + 1)) {
        const std::size_t after = at + tag.size();
        // A tag at the very end of the document has no room for '>' or text, so the search ends.
        if (after >= document.size()) break;
        // "<dc:date" must not match "<dc:dates".
        if (document[after] != '>' && document[after] != ' ') continue;
        // For "<dc:date>X</dc:date>", open is the '>' of the start tag and close is the '<' of the
        // end tag, so X is returned as written, not unescaped.
        const std::size_t open = document.find('>', after);
        if (open == std::string_view::npos) break;
        const std::size_t close = document.find('<', open + 1);
        if (close == std::string_view::npos) break;
        return document.substr(open + 1, close - open - 1);
    }
    return {};
}

// Reads count decimal digits starting at at. The caller must make sure at + count is within text;
// parseUtcTimestamp checks the length first.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<std::string> packageOf(const std::filesystem::path& path) {
    int error = 0;
    const ZipHandle archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return std::nullopt;
    const std::string name = std::string(kPackageFolder) + kPackageName;
    zip_stat_t status;
    zip_stat_init(&status);
    // A missing entry, an unknown size or a size over kLargestPackage all give nothing before any
    // byte is read.
    if (zip_stat(archive.get(), name.c_str(), 0, &status) != 0 ||
        (status.valid & ZIP_STAT_SIZE) == 0 || status.size > kLargestPackage) {
        return std::nullopt;
    }
    const ZipFileHandle file(zip_fopen(archive.get(), name.c_str(), 0));
    if (!file) return std::nullopt;
    std::string contents(static_cast<std::size_t>(status.size), '\0');
    const zip_int64_t read = zip_fread(file.get(), contents.data(), status.size);
    // A short read is a failure, so a truncated entry is never parsed.
    if (read < 0 || static_cast<zip_uint64_t>(read) != status.size) return std::nullopt;
    return contents;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(std::string_view text) {
    // 2026-12-01T08:09:10Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
        !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // The system clock counts nanoseconds, which run out in 2262; no book was written before
    // 1970.
    if (!date.ok() || year < 1970 || year > 2200 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // sys_days is midnight UTC of that date, so the fields are read as UTC with no time-zone
    // shift.
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

KeptBookDates packageDates(std::string_view packageDocument) {
    KeptBookDates dates;
    dates.identifier = std::string(elementText(packageDocument, "<dc:identifier"));
    dates.firstWritten = parseUtcTimestamp(elementText(packageDocument, "<dc:date"));
    if (!dates.firstWritten) {
        // The meta is matched by its whole opening tag, property attribute included, so it must be
        // spelled and quoted exactly as packageDocument writes it.
        dates.firstWritten =
            parseUtcTimestamp(elementText(packageDocument, "<meta property=\"dcterms:modified\""));
    }
    return dates;
}

std::optional<KeptBookDates> keptBookDates(const std::filesystem::path& path) {
    const std::optional<std::string> package = packageOf(path);
    if (!package) return std::nullopt;
    return packageDates(*package);
}

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r fills UTC fields. Any fraction of a second was already lost in to_time_t.
    gmtime_r(&seconds, &utc);
    char text[32];
    // 32 bytes hold the 20 characters plus the terminator. length is what strftime actually wrote.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace zanbo
