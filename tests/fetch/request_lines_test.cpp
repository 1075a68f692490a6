#include "fetch/request_lines.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

using namespace std::string_literals;

TEST(MakePageRequest, CanonicalUrl) {
    const struct {
        const char* name;
        Text address;
        std::string url;
    } cases[] = {
        {"plain", "http://127.0.0.1/book/1.html", "http://127.0.0.1/book/1.html"},
        {"leading white space", " \t\r\n\v\fhttp://h/a.html", "http://h/a.html"},
        {"trailing white space", "http://h/a.html \t\r\n", "http://h/a.html"},
        {"space in the path", "http://h/a b.html", "http://h/a%20b.html"},
        {"space in the query is %20, not +", "http://h/a?x=1 2", "http://h/a?x=1%202"},
        {"encoded stays encoded", "http://h/a%20b", "http://h/a%20b"},
        {"GBK bytes in upper-case hex", "http://h/\xD6\xD0.html", "http://h/%D6%D0.html"},
        {"GBK bytes in the query", "http://h/s?q=\xD6\xD0 x", "http://h/s?q=%D6%D0%20x"},
        {"unsafe characters", "http://h/a\"<>\\^`{|}b", "http://h/a%22%3C%3E%5C%5E%60%7B%7C%7Db"},
        {"lower-case escapes kept", "http://h/%d6%d0", "http://h/%d6%d0"},
        {"lone percent", "http://h/100%", "http://h/100%25"},
        {"percent before no hex", "http://h/%zz%4", "http://h/%25zz%254"},
        {"tab inside", "http://h/a\tb", "http://h/a%09b"},
        {"line break inside", "http://h/a\r\nX-Injected: 1", "http://h/a%0D%0AX-Injected:%201"},
        {"delete and zero bytes", "http://h/a\x7F\0b"s, "http://h/a%7F%00b"},
        {"fragment dropped", "http://h/a.html#top", "http://h/a.html"},
        {"dot segments", "http://h/a/./b/../c.html", "http://h/a/c.html"},
        {"scheme in capitals", "HTTPS://h/x", "https://h/x"},
        {"no path", "https://h", "https://h/"},
        {"port and credentials kept", "http://user:secret@h:8080/x", "http://user:secret@h:8080/x"},
        {"query kept", "http://h/list.php?id=7&p=2", "http://h/list.php?id=7&p=2"},
    };
    for (const auto& c : cases) {
        const auto request = makePageRequest(c.address);
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ(request->url, c.url) << c.name;
    }
}

TEST(MakePageRequest, OnlyAbsoluteHttpAndHttps) {
    for (const Text& address :
         {"127.0.0.1/book/1.html"s, "/book/1.html"s, "ftp://h/x"s, "file:///etc/passwd"s,
          "javascript:alert(1)"s, ""s, "   "s, "http://h:99999/"s}) {
        EXPECT_FALSE(makePageRequest(address)) << address;
    }
}

TEST(MakePageRequest, HeaderLinesInOrderWithTheAddressAsReferer) {
    const auto request = makePageRequest("  http://h/a b/../c.html");
    ASSERT_TRUE(request);
    const std::vector<std::string> expected = {
        "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR "
        "2.0.50727) Quovartel",
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
        "application/msword, */*",
        "Referer: http://h/a b/../c.html",
        "Accept-Language: zh-cn",
    };
    EXPECT_EQ(request->headerLines, expected);
}

TEST(MakePageRequest, RefererStaysOneLine) {
    const struct {
        Text address;
        std::string referer;
    } cases[] = {
        {"http://h/a.html\r\n\r\n", "Referer: http://h/a.html"},
        {"http://h/a\r\nX-Injected: 1", "Referer: http://h/a%0D%0AX-Injected: 1"},
        {"http://h/\xD6\xD0 \"x\"", "Referer: http://h/\xD6\xD0 \"x\""},
    };
    for (const auto& c : cases) {
        const auto request = makePageRequest(c.address);
        ASSERT_TRUE(request) << c.address;
        EXPECT_EQ(request->headerLines.at(2), c.referer);
    }
}

}  // namespace
}  // namespace zanbo
