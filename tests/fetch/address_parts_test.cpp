// The parts of an address that the TLS check and a request without secrets need.
#include "fetch/address_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanbo {
namespace {

TEST(AddressParts, HostAsACertificateNamesIt) {
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://www.example.com/book/", "www.example.com"},
        {"https://user:pw@127.0.0.1:8443/", "127.0.0.1"},
        {"https://[::1]:8443/a", "::1"},
        {"https://example.com./", "example.com"},
        {"not an address", ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(hostOf(row.url), row.host) << row.url;
    }
}

TEST(AddressParts, OriginWritesItsPortOut) {
    EXPECT_EQ(originOf("https://user:pw@Example.com/a?b"), "https://example.com:443");
    EXPECT_EQ(originOf("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(originOf("https://[::1]/"), "https://[::1]:443");
    EXPECT_EQ(originOf("not an address"), "");
}

TEST(AddressParts, CredentialsLeaveTheAddress) {
    const struct {
        const char* url;
        const char* stripped;
    } cases[] = {
        {"https://user:pw@example.com:8443/a?b=c", "https://example.com:8443/a?b=c"},
        {"https://user@example.com/", "https://example.com/"},
        {"https://user;auth=NTLM:pw@example.com/", "https://example.com/"},
        {"https://example.com/mail@home", "https://example.com/mail@home"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(withoutCredentials(row.url), row.stripped) << row.url;
    }
}

// The Referer is read by the parser that reads the request's own address, whatever its
// writing: one slash or three after the scheme, a backslash in the password.
TEST(AddressParts, RefererLineLosesItsCredentialsAndTheOtherLinesStay) {
    const struct {
        const char* referer;
        const char* sent;  // null: the line is left out
    } cases[] = {
        {"https://user:pw@127.0.0.1:1/a?b=@", "https://127.0.0.1:1/a?b=@"},
        {"https:/user:pw@127.0.0.1/a", "https://127.0.0.1/a"},
        {"https:///user:pw@127.0.0.1/a", "https://127.0.0.1/a"},
        {"https://user:p\\w@127.0.0.1/a", "https://127.0.0.1/a"},
        {"https://user@127.0.0.1/a b", "https://127.0.0.1/a%20b"},
        {"HTTPS://user;auth=NTLM:pw@127.0.0.1/", "https://127.0.0.1/"},
        // Without credentials the caller's own writing stays.
        {"https://127.0.0.1/a b/@c?d=@", "https://127.0.0.1/a b/@c?d=@"},
        {"https://127.0.0.1/mail@home", "https://127.0.0.1/mail@home"},
        // What the parser cannot read cannot be shown to hold nothing.
        {"https://u:p@w@127.0.0.1:1/", nullptr},
        {"no address @", nullptr},
    };
    for (const auto& row : cases) {
        const std::vector<std::string> lines{
            "User-Agent: x", std::string("Referer: ") + row.referer, "Accept-Language: zh-cn"};
        std::vector<std::string> expected{"User-Agent: x", "Accept-Language: zh-cn"};
        if (row.sent) expected.insert(expected.begin() + 1, std::string("Referer: ") + row.sent);
        EXPECT_EQ(linesWithoutCredentials(lines), expected) << row.referer;
    }
}

TEST(AddressParts, UnreadableAddressHasNothingLeftToSend) {
    EXPECT_EQ(withoutCredentials("https://u:p@w@127.0.0.1/"), "");
    EXPECT_EQ(withoutCredentials("https:/user:pw@127.0.0.1/"), "https://127.0.0.1/");
    // libcurl writes this host so that it reads back with credentials of its own making.
    EXPECT_EQ(withoutCredentials("https:/(@[::%00%00@[::11]/"), "");
}

}  // namespace
}  // namespace zanbo
