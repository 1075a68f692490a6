#include "workflow/paragraph_indents.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

TEST(CollapseParagraphIndents, Table) {
    const struct {
        const char* name;
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        {"line break and four blanks", "a\r\n    b", "a  b"},
        {"two line breaks keep one", "a\r\n\r\n    b", "a\r\n  b"},
        {"fewer than four blanks stay", "a\r\n   b", "a\r\n   b"},
        {"eight blanks become six", "a\r\n        b", "a      b"},
        // Behind an earlier line break, the two blanks put in and the blanks after them read
        // as a new occurrence; the scan goes on past them and does not replace it.
        {"two line breaks and six blanks", "a\r\n\r\n      b", "a\r\n    b"},
        {"three line breaks and eight blanks", "a\r\n\r\n\r\n        b", "a\r\n\r\n      b"},
        {"every occurrence", "\r\n    a\r\n    b", "  a  b"},
        {"a lead byte takes the carriage return along", "\xB0\r\n    x", "\xB0\r\n    x"},
        {"lone line feed", "a\n    b", "a\n    b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collapseParagraphIndents(c.input), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zanbo
