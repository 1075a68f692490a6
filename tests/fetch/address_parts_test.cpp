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

TEST(AddressParts, RefererLineLosesItsCredentialsAndTheOtherLinesStay) {
    const std::vector<std::string> lines{
        "User-Agent: x", "Referer: https://u:p@w@127.0.0.1:1/a b/@c?d=@", "Accept-Language: zh-cn"};
    EXPECT_EQ(linesWithoutCredentials(lines),
              (std::vector<std::string>{"User-Agent: x", "Referer: https://127.0.0.1:1/a b/@c?d=@",
                                        "Accept-Language: zh-cn"}));
    const std::vector<std::string> plain{"Referer: https://127.0.0.1/", "Referer: no address @"};
    EXPECT_EQ(linesWithoutCredentials(plain), plain);
}

}  // namespace
}  // namespace zanbo
