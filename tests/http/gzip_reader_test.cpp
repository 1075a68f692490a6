/*
 * Checks readGzipMembers. It decodes a body of one or more gzip members into their joined data,
 * passes a body that is not gzip through unchanged, and caps its output. gzipMember from the
 * support header builds members with chosen flags, method and check value. The cases show that
 * damage stops decoding while keeping earlier output: a bad CRC keeps its member's data but ends
 * there, and a bad header yields nothing more.
 */
#include "http/gzip_reader.h"

#include <gtest/gtest.h>

#include "support/gzip_builder.h"

namespace zanbo {
namespace {

using test::GzipHeader;
using test::gzipMember;

// gzip header flag bits: header CRC, extra field, file name and comment. The table's 0x20 is a
// reserved bit.
constexpr std::uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;

TEST(ReadGzipMembers, Table) {
    const std::string page = "<html>\xD6\xD0\xCE\xC4 page</html>";
    const std::string member = gzipMember(page);
    const GzipHeader allFlags{.flags = kHeaderCrc | kExtra | kName | kComment,
                              .extra = "ex",
                              .fileName = "name",
                              .comment = "note"};
    // Bytes after the last member that do not form a member are appended as they are, but a body
    // cut inside the first header yields nothing.
    const struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"one member", member, page},
        {"two members joined", member + gzipMember("second"), page + "second"},
        {"extra field", gzipMember(page, {.flags = kExtra, .extra = "xyz"}), page},
        {"file name", gzipMember(page, {.flags = kName, .fileName = "book.html"}), page},
        {"comment", gzipMember(page, {.flags = kComment, .comment = "a comment"}), page},
        {"header check", gzipMember(page, {.flags = kHeaderCrc}), page},
        {"all flags", gzipMember(page, allFlags), page},
        {"reserved flag bit", gzipMember(page, {.flags = 0x20}), ""},
        {"wrong method", gzipMember(page, {.method = 7}), ""},
        {"wrong CRC keeps the data", gzipMember(page, {}, 1), page},
        {"wrong CRC stops before the next member", gzipMember(page, {}, 1) + member, page},
        {"body cut inside the trailer", member.substr(0, member.size() - 3), page},
        {"body cut inside the header", member.substr(0, 6), ""},
        {"body cut inside the name",
         gzipMember(page, {.flags = kName, .fileName = "name"}).substr(0, 12), ""},
        {"trailing bytes appended", member + "tail", page + "tail"},
        {"one trailing magic byte appended", member + "\x1F", page + "\x1F"},
        {"second member damaged", member + gzipMember("next", {.method = 9}), page},
        {"not gzip", "plain page", "plain page"},
        {"lone magic byte", "\x1F", "\x1F"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(readGzipMembers(c.body), c.expected) << c.name;
}

TEST(ReadGzipMembers, BodyCutInsideDeflateDataKeepsWhatInflated) {
    std::string page;
    // Numbers that repeat little, so the deflate stream stays long and half the member ends inside
    // compressed data.
    for (int i = 0; i < 20000; ++i) page += std::to_string(i * 7919 % 10007) + ",";
    const std::string member = gzipMember(page);
    const std::string inflated = readGzipMembers(member.substr(0, member.size() / 2));
    ASSERT_FALSE(inflated.empty());
    EXPECT_LT(inflated.size(), page.size());
    // The output before the cut must match the start of the page.
    EXPECT_EQ(inflated, page.substr(0, inflated.size()));
}

TEST(ReadGzipMembers, OutputStopsAtTheCap) {
    // 65 MiB of zeros compress to under 1 MiB, and the output stops at kMaxDecodedBytes. A second
    // argument sets a smaller cap, which also trims a plain body: "plain" with 3 gives "pla".
    const std::string zeros((std::size_t{65} << 20), '\0');
    const std::string bomb = gzipMember(zeros);
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    const std::string inflated = readGzipMembers(bomb);
    EXPECT_EQ(inflated.size(), kMaxDecodedBytes);
    EXPECT_EQ(readGzipMembers(gzipMember("abcdef"), 4), "abcd");
    EXPECT_EQ(readGzipMembers("plain", 3), "pla");
}

}  // namespace
}  // namespace zanbo
