// The transfer's behaviour on the wire, driven through FetchSession as the program drives it.
#include "page_transfer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "page_fetch.h"
#include "scoped_environment.h"
#include "temp_dir.h"
#include "test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using testing::Page;
using testing::TestSite;

std::string expectedHead(const TestSite& site, const std::string& target,
                         const std::string& referer) {
    return "GET " + target + " HTTP/1.1\r\n" + "Host: 127.0.0.1:" + std::to_string(site.port()) +
           "\r\n" +
           "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR "
           "2.0.50727) Quovartel\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
           "application/x-shockwave-flash, application/vnd.ms-excel, "
           "application/vnd.ms-powerpoint, application/msword, */*\r\n"
           "Referer: " +
           referer + "\r\n" + "Accept-Language: zh-cn\r\n" + "\r\n";
}

class PageTransfer : public ::testing::Test {
protected:
    PageTransfer() { std::ofstream(caFile()) << authority().certificatePem(); }

    static const testing::TestCertificateAuthority& authority() {
        static const testing::TestCertificateAuthority ca;
        return ca;
    }
    std::filesystem::path caFile() const { return directory_.path() / "ca.pem"; }

    FetchOptions options() const {
        FetchOptions options;
        options.caBundlePath = caFile();
        return options;
    }

    Text fetch(const std::string& address) { return fetch(address, options()); }
    static Text fetch(const std::string& address, const FetchOptions& options) {
        FetchSession session({}, options);
        BlockingWaiter waiter;
        return session.fetchPage(address, waiter);
    }

private:
    testing::WithoutProxies withoutProxies_;
    testing::TempDir directory_;
};

TEST_F(PageTransfer, RequestHeadByteForByte) {
    TestSite site;
    site.serve("/page.html", Page{.body = "page"});
    site.serve("/a b.html", Page{.body = "spaced"});
    const std::string page = site.url("/page.html");
    const struct {
        const char* name;
        std::string address;
        std::string target;
        std::string referer;
        Text body;
    } cases[] = {
        {"plain", page, "/page.html", page, "page"},
        {"leading white space", " \t\r\n\v\f" + page, "/page.html", page, "page"},
        {"space in the path", site.url("/a b.html"), "/a%20b.html", site.url("/a b.html"),
         "spaced"},
        {"dot segments", site.url("/x/./y/../../page.html"), "/page.html",
         site.url("/x/./y/../../page.html"), "page"},
        {"trailing line break", page + "\r\n", "/page.html", page, "page"},
    };
    FetchSession session({}, options());
    BlockingWaiter waiter;
    for (const auto& c : cases) {
        EXPECT_EQ(session.fetchPage(c.address, waiter), c.body) << c.name;
        const auto heads = site.requestHeads();
        ASSERT_FALSE(heads.empty()) << c.name;
        EXPECT_EQ(heads.back(), expectedHead(site, c.target, c.referer)) << c.name;
    }
}

TEST_F(PageTransfer, CredentialsInTheAddressAuthenticate) {
    TestSite site;
    site.serve("/private", Page{.body = "members"});
    const std::string address =
        "http://reader:secret@127.0.0.1:" + std::to_string(site.port()) + "/private";
    EXPECT_EQ(fetch(address), "members");
    ASSERT_EQ(site.requestHeads().size(), 1u);
    EXPECT_NE(site.requestHeads()[0].find("\r\nAuthorization: Basic cmVhZGVyOnNlY3JldA==\r\n"),
              std::string::npos)
        << site.requestHeads()[0];
}

TEST_F(PageTransfer, ProxyFromTheEnvironment) {
    TestSite proxy;
    proxy.serve("http://books.invalid/page.html", Page{.body = "via proxy"});
    const testing::ScopedEnvironment httpProxy("http_proxy", proxy.url("").c_str());
    EXPECT_EQ(fetch("http://books.invalid/page.html"), "via proxy");
    ASSERT_EQ(proxy.requestHeads().size(), 1u);
    EXPECT_TRUE(proxy.requestHeads()[0].starts_with("GET http://books.invalid/page.html HTTP/1.1"))
        << proxy.requestHeads()[0];
}

TEST_F(PageTransfer, RedirectsFollowedAcrossSchemes) {
    TestSite plain;
    TestSite secure(authority().issue("127.0.0.1"));
    plain.serve("/to-https", Page{.status = 302, .headers = {{"Location", secure.url("/final")}}});
    secure.serve("/final", Page{.body = "final over https"});
    secure.serve("/to-http", Page{.status = 301, .headers = {{"Location", plain.url("/final")}}});
    plain.serve("/final", Page{.body = "final over http"});

    EXPECT_EQ(fetch(plain.url("/to-https")), "final over https");
    EXPECT_EQ(fetch(secure.url("/to-http")), "final over http");
}

TEST_F(PageTransfer, RedirectLoopEndsAtTheLimit) {
    TestSite site;
    site.serve("/loop", Page{.status = 302, .headers = {{"Location", "/loop"}}, .body = "again"});
    EXPECT_EQ(fetch(site.url("/loop")), "");
    EXPECT_EQ(site.requestHeads().size(), 21u) << "the first request and 20 redirects";
}

TEST_F(PageTransfer, CertificateFaults) {
    const testing::TestCertificateAuthority stranger;
    const struct {
        const char* name;
        testing::TlsCredentials credentials;
        bool accepted;
    } cases[] = {
        {"trusted", authority().issue("127.0.0.1"), true},
        {"another host's", authority().issue("books.example"), true},
        {"expired", authority().issue("127.0.0.1", {-48h, -24h}), true},
        {"not yet valid", authority().issue("127.0.0.1", {24h, 48h}), true},
        {"self-signed", testing::selfSignedCredentials("127.0.0.1"), false},
        {"self-signed and expired", testing::selfSignedCredentials("127.0.0.1", {-48h, -24h}),
         false},
        {"issuer not trusted", stranger.issue("127.0.0.1"), false},
        {"issuer not trusted, expired", stranger.issue("127.0.0.1", {-48h, -24h}), false},
    };
    for (const auto& c : cases) {
        TestSite site(c.credentials);
        site.serve("/", Page{.body = "secure"});
        EXPECT_EQ(fetch(site.url("/")), c.accepted ? "secure" : "") << c.name;
    }
}

TEST_F(PageTransfer, StalledServerEndsWithWhatArrived) {
    FetchOptions shortStall = options();
    shortStall.stallTimeout = 1s;
    TestSite site;
    site.serve("/partial", Page{.body = "0123456789", .stallAfter = 4});
    site.serve("/silent", Page{.body = "never", .delay = 60s});

    EXPECT_EQ(fetch(site.url("/partial"), shortStall), "0123");
    EXPECT_EQ(fetch(site.url("/silent"), shortStall), "");
}

TEST_F(PageTransfer, BodyCappedAsAFailedRead) {
    FetchOptions capped = options();
    capped.maxBodyBytes = 1000;
    TestSite site;
    for (const std::size_t size : {999u, 1000u, 1001u, 5000u}) {
        site.serve("/big", Page{.body = std::string(size, 'x')});
        EXPECT_EQ(fetch(site.url("/big"), capped),
                  std::string(std::min<std::size_t>(size, 1000), 'x'))
            << size;
    }
}

}  // namespace
}  // namespace zanbo
