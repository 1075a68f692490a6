// A package document found in an old book file: whatever it holds, reading it ends, and a date
// read from it is one the writer's own form can give again.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workflow/epub/kept_book_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zanbo::KeptBookDates dates = zanbo::packageDates(text);
    if (dates.identifier.size() > size) abort();
    if (dates.firstWritten &&
        zanbo::parseUtcTimestamp(zanbo::utcTimestamp(*dates.firstWritten)) != dates.firstWritten) {
        abort();
    }
    if (const auto time = zanbo::parseUtcTimestamp(text);
        time && zanbo::utcTimestamp(*time) != text)
        abort();
    return 0;
}
