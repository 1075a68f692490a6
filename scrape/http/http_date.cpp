/*
 * Reads and writes HTTP dates. parseHttpDate trims the field value and tries the three grammars in
 * turn, each a chain of DateReader steps that must cover the whole string in one left-to-right
 * pass. The first grammar that matches fills a DateFields, and toTime checks its ranges and turns
 * it into seconds since the epoch. formatHttpDate goes the other way and always writes the
 * IMF-fixdate form.
 */
#include "http/http_date.h"

#include <array>
#include <cstdio>

#include "text/ascii.h"

namespace zanbo {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongWeekdays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads what the date's fields are made of, left to right, and says whether it all matched.
// Every separator is one blank and every field has its fixed width, as HTTP-date's grammar says.
class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}

    bool literal(std::string_view expected) {
        // Exact and case-sensitive: "sun" or a doubled blank do not match, and a failed match
        // leaves position_ where it was.
        if (text_.substr(position_, expected.size()) != expected) return false;
        position_ += expected.size();
        return true;
    }

    // Reads exactly count digits; a following digit is left for the next literal or atEnd to
    // reject. A failure may leave position_ part way through, which does no harm because every
    // caller then gives up the whole date.
    bool number(int count, int& value) {
        value = 0;
        for (int read = 0; read < count; ++read) {
            if (position_ >= text_.size() || !isDigit(text_[position_])) return false;
            value = value * 10 + (text_[position_] - '0');
            ++position_;
        }
        return true;
    }

    // asctime's day: two digits, or a blank and one digit.
    bool paddedDay(int& value) {
        // Example: " 6" and "06" both give 6; a lone "6" followed by a blank fails.
        if (literal(" ")) return number(1, value);
        return number(2, value);
    }

    bool month(unsigned& value) {
        for (std::size_t i = 0; i < kMonths.size(); ++i) {
            // No month's abbreviation is a prefix of another's, so the first match is the only
            // possible one.
            if (literal(kMonths[i])) {
                value = static_cast<unsigned>(i + 1);
                return true;
            }
        }
        return false;
    }

    // The short weekday name, which is not checked against the date.
    bool weekday() {
        for (std::string_view name : kWeekdays) {
            if (literal(name)) return true;
        }
        return false;
    }

    // Used only by the RFC 850 form, which spells the weekday out in full.
    bool longWeekday() {
        for (std::string_view name : kLongWeekdays) {
            if (literal(name)) return true;
        }
        return false;
    }

    bool clock(int& hours, int& minutes, int& seconds) {
        return number(2, hours) && literal(":") && number(2, minutes) && literal(":") &&
               number(2, seconds);
    }

    bool atEnd() const { return position_ == text_.size(); }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t position_ = 0;
};

struct DateFields {
    int year = 0;
    unsigned month = 0;
    int day = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

std::optional<HttpTime> toTime(const DateFields& fields) {
    using namespace std::chrono;
    // year_month_day::ok rejects day 0 and any day past its month's end, including 29 February
    // outside leap years.
    const year_month_day date{year{fields.year}, month{fields.month},
                              day{static_cast<unsigned>(fields.day)}};
    // A leap second is read as the last second of its minute.
    if (!date.ok() || fields.hours > 23 || fields.minutes > 59 || fields.seconds > 60) {
        return std::nullopt;
    }
    // Example: 23:59:60 comes out as 23:59:59 of the same day, not the first second of the next.
    return sys_days(date) + hours(fields.hours) + minutes(fields.minutes) +
           seconds(std::min(fields.seconds, 59));
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateFields> imfFixdate(std::string_view text) {
    DateReader read(text);
    DateFields f;
    if (read.weekday() && read.literal(", ") && read.number(2, f.day) && read.literal(" ") &&
        read.month(f.month) && read.literal(" ") && read.number(4, f.year) && read.literal(" ") &&
        read.clock(f.hours, f.minutes, f.seconds) && read.literal(" GMT") && read.atEnd()) {
        return f;
    }
    return std::nullopt;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year more than 50 years ahead is in the past.
std::optional<DateFields> rfc850Date(std::string_view text) {
    DateReader read(text);
    DateFields f;
    if (read.longWeekday() && read.literal(", ") && read.number(2, f.day) && read.literal("-") &&
        read.month(f.month) && read.literal("-") && read.number(2, f.year) && read.literal(" ") &&
        read.clock(f.hours, f.minutes, f.seconds) && read.literal(" GMT") && read.atEnd()) {
        // A fixed pivot: 69 reads as 2069 and 70 as 1970.
        f.year += f.year < 70 ? 2000 : 1900;
        return f;
    }
    return std::nullopt;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<DateFields> asctimeDate(std::string_view text) {
    DateReader read(text);
    DateFields f;
    if (read.weekday() && read.literal(" ") && read.month(f.month) && read.literal(" ") &&
        read.paddedDay(f.day) && read.literal(" ") && read.clock(f.hours, f.minutes, f.seconds) &&
        read.literal(" ") && read.number(4, f.year) && read.atEnd()) {
        return f;
    }
    return std::nullopt;
}

}  // namespace

std::optional<HttpTime> parseHttpDate(std::string_view text) {
    // The field's own blanks around the value are not the date's.
    text = trimmed(text, isBlankOrTab);
    // The first form whose grammar matches decides; if its fields are out of range the result is
    // nothing, without trying the rest, which could not match the same text anyway.
    for (auto form : {imfFixdate, rfc850Date, asctimeDate}) {
        if (const std::optional<DateFields> fields = form(text)) return toTime(*fields);
    }
    return std::nullopt;
}

std::string formatHttpDate(HttpTime time) {
    using namespace std::chrono;
    // floor, not a cast, keeps times before the epoch on the right day with a non-negative time of
    // day.
    const sys_days days = floor<std::chrono::days>(time);
    const year_month_day date(days);
    const hh_mm_ss clock(time - days);
    const weekday day(days);
    char text[64];
    // c_encoding counts Sunday as 0, matching kWeekdays; months are 1-based, hence the minus one.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kWeekdays[day.c_encoding()].data(), static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1].data(),
                  static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace zanbo
