#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanbo {

// Positions in the site's chapter list, 1-based, as a reader names them: "1-100", "250-", "7",
// "-20" or several of them parted by commas ("1-10,20-30"). Blanks around a number or a comma
// are allowed.
class ChapterRanges {
public:
    struct Range {
        int first = 1;
        // kOpenEnd for "to the end of the list".
        int last = 1;
    };
    static constexpr int kOpenEnd = 0x7FFFFFFF;

    // The ranges, or why they are not.
    struct Parsed;
    static Parsed parse(std::string_view text);

    const std::vector<Range>& ranges() const { return ranges_; }
    // Whether position (1-based) was asked for.
    bool contains(int position) const;
    // How many of a list of count chapters were asked for.
    int chosenWithin(int count) const;
    // Whether some range asks for a position past a list of count chapters, so the user must be
    // told that it was cut.
    bool reachesBeyond(int count) const;

private:
    std::vector<Range> ranges_;
};

struct ChapterRanges::Parsed {
    std::optional<ChapterRanges> ranges;
    // What is wrong, for a usage error; empty when parsed.
    std::string error;
};

}  // namespace zanbo
