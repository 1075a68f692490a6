#include "http/response_decoding.h"

#include <gtest/gtest.h>

#include "support/gzip_builder.h"

namespace zanbo {
namespace {

using namespace std::string_literals;

TEST(ContentEncodingFromHeader, OnlyExactNamesCount) {
    EXPECT_EQ(contentEncodingFromHeader("gzip"), ContentEncoding::Gzip);
    EXPECT_EQ(contentEncodingFromHeader("deflate"), ContentEncoding::Deflate);
    for (const char* other : {"GZIP", "Gzip", "x-gzip", "gzip, deflate", " gzip", "br", ""}) {
        EXPECT_EQ(contentEncodingFromHeader(other), ContentEncoding::None) << other;
    }
}

TEST(DecodeResponseBody, Table) {
    const std::string utf8Page = "<p>\u4E2D\u6587</p>";
    const std::string gbkPage = "<p>\xD6\xD0\xCE\xC4</p>";
    const std::string gzipped = test::gzipMember(gbkPage);
    const struct {
        const char* name;
        std::string body;
        std::string contentType;
        ContentEncoding encoding;
        std::string expected;
    } cases[] = {
        {"utf-8 converted", utf8Page, "text/html; charset=utf-8", ContentEncoding::None, gbkPage},
        {"UTF-8 in capitals converted", utf8Page, "text/html; charset=UTF-8", ContentEncoding::None,
         gbkPage},
        {"utf-8 anywhere", utf8Page, "utf-8", ContentEncoding::None, gbkPage},
        {"utf8 without hyphen kept", utf8Page, "text/html; charset=utf8", ContentEncoding::None,
         utf8Page},
        {"gbk kept", gbkPage, "text/html; charset=gbk", ContentEncoding::None, gbkPage},
        {"gb2312 kept", gbkPage, "text/html; charset=gb2312", ContentEncoding::None, gbkPage},
        {"no content type kept", utf8Page, "", ContentEncoding::None, utf8Page},
        {"gzip inflated", gzipped, "text/html", ContentEncoding::Gzip, gbkPage},
        {"gzip then utf-8", test::gzipMember(utf8Page), "text/html;charset=utf-8",
         ContentEncoding::Gzip, gbkPage},
        {"gzip named but plain", gbkPage, "", ContentEncoding::Gzip, gbkPage},
        {"not named, left compressed", gzipped, "", ContentEncoding::None,
         gzipped.substr(0, gzipped.find('\0'))},
        {"deflate data stays compressed", "\xCB\x48\x00\x01"s, "", ContentEncoding::Deflate,
         "\xCB\x48"},
        {"cut at the first zero byte", "ab\0cd"s, "", ContentEncoding::None, "ab"},
        {"zero byte from utf-8", "ab\0cd"s, "utf-8", ContentEncoding::None, "ab"},
        {"empty", "", "utf-8", ContentEncoding::Gzip, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeResponseBody(c.body, c.contentType, c.encoding), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zanbo
