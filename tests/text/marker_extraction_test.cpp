#include "text/marker_extraction.h"

#include <gtest/gtest.h>

#include <optional>

namespace zanbo {
namespace {

// A and B stand for the start and end marker; x, y, z for text that holds neither.
struct ExtractCase {
    const char* name;
    std::string_view source;
    std::string_view start;
    std::string_view end;
    TextList withAll;
    // Without all: the first match alone, unless the case says otherwise.
    std::optional<TextList> withoutAll = std::nullopt;
};

constexpr std::string_view A = "<h1>";
constexpr std::string_view B = "</h1>";
// The author marker "者：" in GBK: its first byte 0xD5 can also end a two-byte character.
constexpr std::string_view kAuthorMarker = "\xD5\xDF\xA3\xBA";

TEST(ExtractBetween, Table) {
    const ExtractCase cases[] = {
        {"x A y B z", "x<h1>y</h1>z", A, B, {"y"}},
        {"A x B A y B", "<h1>x</h1><h1>y</h1>", A, B, {"x", "y"}},
        {"nested start", "<h1>x<h1>y</h1>", A, B, {"y"}},
        {"three starts: the second wins", "<h1>x<h1>y<h1>z</h1>", A, B, {"y<h1>z"}},
        {"nested then plain", "<h1>x<h1>y</h1><h1>z</h1>", A, B, {"y", "z"}},
        {"empty match is kept", "<h1></h1>", A, B, {""}},
        {"no end marker", "<h1>x", A, B, {}},
        {"unfinished start ends the search", "<h1>x</h1><h1>y", A, B, {"x"}},
        {"leading end marker plays no part", "</h1>x<h1>y</h1>", A, B, {"y"}},
        {"same marker both ways", "|x|y|z|", "|", "|", {"x", "z"}},
        {"end marker overlapping the start", "pqrxqr", "pq", "qr", {"rx"}},
        {"further start running into the end", "pqpqr", "pq", "qr", {""}},
        {"next start sharing bytes with the end: searched for behind the whole end",
         "qaxaqayaq",
         "qa",
         "aq",
         {"x"}},
        {"next start right behind an end that shares its bytes",
         "qaxaqqayaq",
         "qa",
         "aq",
         {"x", "y"}},
        {"empty end marker", "<h1>x</h1>", A, "", {}},
        {"empty start marker", "x</h1>y</h1>", "", B, {"x"}},
        {"empty start, source opens with end", "</h1>x", "", B, {}},
        {"empty start, no end", "x", "", B, {}},
        {"empty source", "", A, B, {}},
        {"empty source and markers", "", "", "", {}},
        {"marker longer than source", "<h1", A, B, {}},
        {"end marker ends the source", "<h1>x</h1>", A, B, {"x"}},
        {"marker inside a two-byte character",
         "\xB0\xD5\xDF\xA3\xBAx</p>",
         kAuthorMarker,
         "</p>",
         {}},
        {"marker after a two-byte character",
         "\xB0\xA1\xD5\xDF\xA3\xBAx</p>",
         kAuthorMarker,
         "</p>",
         {"x"}},
        {"lead byte ends the source", "<h1>x</h1>\x80", A, B, {"x"}},
        {"letter case counts", "<H1>x</H1>", A, B, {}},
        {"wrapped anchor: title behind the inner tag",
         "<li class=\"c\"><a href=\"1.html\">One</a></li>",
         "\">",
         "</a>",
         {"One"}},
        {"two wrappers keep the anchor tag",
         "<dd class=\"c\"><span class=\"s\"><a href=\"1.html\">One</a>",
         "\">",
         "</a>",
         {"<a href=\"1.html\">One"}},
    };
    for (const ExtractCase& c : cases) {
        TextList matches{"left over"};
        const Text first = extractBetween(c.source, c.start, c.end, matches, true);
        EXPECT_EQ(matches, c.withAll) << c.name << " (all)";
        EXPECT_EQ(first, c.withAll.empty() ? Text() : c.withAll.front()) << c.name << " (all)";

        const TextList expectedOne =
            c.withoutAll.value_or(c.withAll.empty() ? TextList{} : TextList{c.withAll.front()});
        matches = {"left over"};
        const Text only = extractBetween(c.source, c.start, c.end, matches, false);
        EXPECT_EQ(matches, expectedOne) << c.name;
        EXPECT_EQ(only, expectedOne.empty() ? Text() : expectedOne.front()) << c.name;
    }
}

TEST(ExtractBetween, ConvenienceForms) {
    EXPECT_EQ(extractFirst("<h1>x</h1><h1>y</h1>", A, B), "x");
    EXPECT_EQ(extractAll("<h1>x</h1><h1>y</h1>", A, B), (TextList{"x", "y"}));
}

}  // namespace
}  // namespace zanbo
