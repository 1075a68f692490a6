#include "http/response_headers.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

TEST(ResponseHeaders, NamesInAnyLetterCase) {
    ResponseHeaders headers;
    headers.set("Content-Type", "text/html");
    headers.set("content-type", "text/plain");
    EXPECT_EQ(headers.fields().size(), 1u);
    EXPECT_EQ(headers.value("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(headers.find("ETag"), std::nullopt);
    EXPECT_EQ(headers.value("ETag"), "");
    headers.remove("CONTENT-type");
    EXPECT_TRUE(headers.fields().empty());
}

TEST(ResponseHeaders, BlockReadsBackAsTheSameFields) {
    ResponseHeaders headers;
    headers.set("ETag", "\"v1\"");
    headers.set("Cache-Control", "max-age=60, must-revalidate");
    headers.set("Content-Type", "");
    headers.set("X-Broken", "one\r\nInjected: two");
    const ResponseHeaders back = ResponseHeaders::parse(headers.serialize());
    EXPECT_EQ(back.value("ETag"), "\"v1\"");
    EXPECT_EQ(back.value("Cache-Control"), "max-age=60, must-revalidate");
    EXPECT_EQ(back.find("Content-Type"), "");
    EXPECT_EQ(back.value("X-Broken"), "oneInjected: two");
    EXPECT_EQ(back.find("Injected"), std::nullopt);
}

TEST(ResponseHeaders, ParseJoinsRepeatedFieldsAndSkipsBrokenLines) {
    const ResponseHeaders headers = ResponseHeaders::parse(
        "Cache-Control: max-age=5\r\nno colon here\r\n: no name\r\ncache-control:  no-cache \n"
        "Vary:\r\nVary: Referer");
    EXPECT_EQ(headers.value("Cache-Control"), "max-age=5, no-cache");
    EXPECT_EQ(headers.value("Vary"), "Referer");
    EXPECT_EQ(headers.fields().size(), 2u);
}

}  // namespace
}  // namespace zanbo
