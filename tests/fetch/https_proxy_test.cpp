// An https proxy between the program and the site: libcurl checks the proxy's certificate as it
// checks any proxy's, and the site's own name check is made on the site's connection alone.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "fetch/page_fetch.h"
#include "support/outcome_printing.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "support/tls_proxy.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::TestSite;
using test::TlsProxy;
using Kind = FetchOutcome::Kind;

bool carries(const std::vector<std::string>& heads, const std::string& part) {
    for (const std::string& head : heads) {
        if (head.find(part) != std::string::npos) return true;
    }
    return false;
}

class HttpsProxy : public ::testing::Test {
protected:
    HttpsProxy() {
        std::ofstream(caFile()) << authority().certificatePem();
        std::ofstream(cookieFile())
            << "127.0.0.1\tFALSE\t/\tFALSE\t" << std::time(nullptr) + 86400 << "\tkept\tyes\n";
        for (TestSite* site : {&proven, &plain, &impostor}) {
            site->serve("/", Page{.body = "page"});
        }
    }

    static const test::TestCertificateAuthority& authority() {
        static const test::TestCertificateAuthority ca;
        return ca;
    }
    std::filesystem::path caFile() const { return directory_.path() / "ca.pem"; }
    std::filesystem::path cookieFile() const { return directory_.path() / "cookies.txt"; }

    FetchOptions options() const {
        FetchOptions options;
        options.connectTimeout = 5s;
        options.caBundlePath = caFile();
        return options;
    }

    // The pages each through the proxy at proxyUrl, in one session; the hosts it was told came
    // without secrets.
    std::vector<std::string> fetchThrough(const std::string& proxyUrl,
                                          const std::vector<std::string>& addresses,
                                          std::vector<FetchedPage>& pages) {
        const test::ScopedEnvironment https("https_proxy", proxyUrl.c_str());
        const test::ScopedEnvironment http("http_proxy", proxyUrl.c_str());
        std::vector<std::string> noticed;
        FetchSession session(cookieFile(), options());
        session.setWithoutSecretsNotice(
            [&noticed](const std::string& host) { noticed.push_back(host); });
        BlockingWaiter waiter;
        for (const std::string& address : addresses) {
            pages.push_back(session.fetchPage(address, waiter));
        }
        return noticed;
    }

    test::TempDir directory_;
    TestSite proven{authority().issue("127.0.0.1")};
    TestSite plain;
    TestSite impostor{authority().issue("another.example")};
};

// The proxy goes by a name of its own, which no site has.
TEST_F(HttpsProxy, SitesBehindItGetTheirCookiesAndTheNameCheckIsTheSites) {
    const TlsProxy proxy(authority().issue("localhost"));
    std::vector<FetchedPage> pages;
    const std::vector<std::string> noticed = fetchThrough(
        proxy.url("localhost"), {proven.url("/"), plain.url("/"), proven.url("/")}, pages);
    for (const FetchedPage& page : pages) {
        EXPECT_EQ(page.outcome, FetchOutcome{});
        EXPECT_EQ(page.text, "page");
    }
    EXPECT_TRUE(noticed.empty());
    EXPECT_TRUE(carries(proven.requestHeads(), "\r\nCookie: kept=yes\r\n"));
    EXPECT_TRUE(carries(plain.requestHeads(), "\r\nCookie: kept=yes\r\n"));
    // Both went through the proxy: a tunnel for the one, the plain request for the other.
    const std::vector<std::string> asked = proxy.requestHeads();
    EXPECT_TRUE(carries(asked, "CONNECT 127.0.0.1:" + std::to_string(proven.port()) + " "));
    EXPECT_TRUE(carries(asked, "GET " + plain.url("/") + " "));

    // A site that names another host behind the same proxy is still found out.
    std::vector<FetchedPage> impostorPages;
    EXPECT_EQ(fetchThrough(proxy.url("localhost"), {impostor.url("/")}, impostorPages),
              std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(impostorPages.front().text, "page");
    EXPECT_FALSE(carries(impostor.requestHeads(), "\r\nCookie:"));
}

// A proxy's certificate is held to the proxy's own name and to every date: a proxy that fails
// fails the fetch, and nothing reaches the site.
TEST_F(HttpsProxy, ProxyThatFailsItsCheckFailsTheFetch) {
    const struct {
        const char* name;
        test::TlsCredentials credentials;
    } cases[] = {
        {"for another host", authority().issue("another.example")},
        {"expired", authority().issue("localhost", {.from = -48h, .until = -24h})},
        {"from no trusted authority", test::selfSignedCredentials("localhost")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const TlsProxy proxy(row.credentials);
        std::vector<FetchedPage> pages;
        EXPECT_TRUE(
            fetchThrough(proxy.url("localhost"), {proven.url("/"), plain.url("/")}, pages).empty());
        for (const FetchedPage& page : pages) {
            EXPECT_EQ(page.outcome, FetchOutcome{Kind::TlsRefused});
            EXPECT_EQ(page.text, "");
        }
    }
    EXPECT_TRUE(proven.requestHeads().empty());
    EXPECT_TRUE(plain.requestHeads().empty());
}

}  // namespace
}  // namespace zanbo
