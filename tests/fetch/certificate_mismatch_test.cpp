// A server whose certificate, from a trusted authority, names another host: its page is
// fetched, but nothing of the user's goes to it and nothing it sends is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache/response_cache.h"
#include "fetch/cookie_file.h"
#include "fetch/page_fetch.h"
#include "fetch/redirect_chain.h"
#include "fetch/request_lines.h"
#include "support/outcome_printing.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::TestSite;
using Kind = FetchOutcome::Kind;

// "user:pw" in Basic.
constexpr char kAuthorization[] = "Authorization: Basic dXNlcjpwdw==";

bool carries(const std::vector<std::string>& heads, const std::string& part) {
    for (const std::string& head : heads) {
        if (head.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string withUser(const std::string& url) {
    return "https://user:pw@" + url.substr(std::string("https://").size());
}

// Asks for credentials until it has them, then gives the page.
Page guarded(const std::string& head, const std::string& body) {
    if (head.find("\r\nAuthorization:") == std::string::npos) {
        return {.status = 401,
                .headers = {{"WWW-Authenticate", "Basic realm=\"book\""}},
                .body = "who are you"};
    }
    return {.body = body};
}

class CertificateMismatch : public ::testing::Test {
protected:
    CertificateMismatch() {
        std::ofstream(caFile()) << authority().certificatePem();
        // Left by an earlier run, for the host both sites are on.
        std::ofstream(cookieFile())
            << "127.0.0.1\tFALSE\t/\tFALSE\t" << std::time(nullptr) + 86400 << "\tkept\tyes\n";
        impostor.serve("/", Page{.headers = {{"Set-Cookie", "planted=1; Max-Age=86400"}},
                                 .body = "impostor's page"});
        proven.serve("/", Page{.body = "proven page"});
        for (TestSite* site : {&proven, &impostor}) {
            site->serve("/private",
                        [](const std::string& head) { return guarded(head, "private page"); });
        }
    }

    static const test::TestCertificateAuthority& authority() {
        static const test::TestCertificateAuthority ca;
        return ca;
    }
    std::filesystem::path caFile() const { return directory_.path() / "ca.pem"; }
    std::filesystem::path cookieFile() const { return directory_.path() / "cookies.txt"; }
    std::filesystem::path cacheFolder() const { return directory_.path() / "cache"; }

    FetchOptions options() const {
        FetchOptions options;
        options.connectTimeout = 5s;
        options.caBundlePath = caFile();
        return options;
    }

    std::string cookieFileText() const {
        std::ifstream in(cookieFile());
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::WithoutProxies withoutProxies_;
    test::TempDir directory_;
    TestSite proven{authority().issue("127.0.0.1")};
    TestSite impostor{authority().issue("another.example")};
};

TEST_F(CertificateMismatch, PageArrivesWithoutCookiesOrCredentials) {
    std::vector<std::string> noticed;
    {
        FetchSession session(cookieFile(), options());
        session.setWithoutSecretsNotice(
            [&noticed](const std::string& host) { noticed.push_back(host); });
        BlockingWaiter waiter;

        const FetchedPage page = session.fetchPage(withUser(impostor.url("/")), waiter);
        EXPECT_EQ(page.outcome, FetchOutcome{});
        EXPECT_EQ(page.text, "impostor's page");
        // Asked for credentials, it gets none and its error page stands.
        const FetchedPage refused = session.fetchPage(withUser(impostor.url("/private")), waiter);
        EXPECT_EQ(refused.outcome, (FetchOutcome{Kind::HttpStatus, 401}));
        EXPECT_EQ(refused.text, "who are you");

        // A host that proves its name, in the same run, gets both, and not what the other set.
        EXPECT_EQ(session.fetchPage(withUser(proven.url("/private")), waiter).text, "private page");
        EXPECT_EQ(session.fetchPage(proven.url("/"), waiter).outcome, FetchOutcome{});
        EXPECT_EQ(session.fetchPage(impostor.url("/"), waiter).outcome, FetchOutcome{});
    }

    const std::vector<std::string> impostorHeads = impostor.requestHeads();
    ASSERT_EQ(impostorHeads.size(), 3u);
    EXPECT_FALSE(carries(impostorHeads, "\r\nCookie:"));
    EXPECT_FALSE(carries(impostorHeads, "\r\nAuthorization:"));
    EXPECT_FALSE(carries(impostorHeads, "user:pw")) << "the Referer line names the credentials";
    EXPECT_TRUE(carries(impostorHeads, "\r\nReferer: https://127.0.0.1:"));

    const std::vector<std::string> provenHeads = proven.requestHeads();
    EXPECT_TRUE(carries(provenHeads, kAuthorization));
    EXPECT_TRUE(carries(provenHeads, "\r\nCookie: kept=yes\r\n"));
    EXPECT_FALSE(carries(provenHeads, "planted"));

    // Once for the host, however many of its pages came so.
    EXPECT_EQ(noticed, std::vector<std::string>{"127.0.0.1"});
    const std::string kept = cookieFileText();
    EXPECT_NE(kept.find("\tkept\tyes"), std::string::npos);
    EXPECT_EQ(kept.find("planted"), std::string::npos);
}

// The handshake that finds the other name is made once a session; the pages then come over one
// kept-alive connection without secrets.
TEST_F(CertificateMismatch, OneCheckedHandshakeASession) {
    for (int run = 0; run < 2; ++run) {
        FetchSession session(cookieFile(), options());
        BlockingWaiter waiter;
        for (int fetch = 0; fetch < 5; ++fetch) {
            EXPECT_EQ(session.fetchPage(impostor.url("/"), waiter).text, "impostor's page");
        }
    }
    EXPECT_EQ(impostor.acceptedConnections(), 4);
    EXPECT_EQ(impostor.requestHeads().size(), 10u);
    EXPECT_FALSE(carries(impostor.requestHeads(), "\r\nCookie:"));
}

TEST_F(CertificateMismatch, NothingOfItIsCached) {
    for (TestSite* site : {&proven, &impostor}) {
        site->serve("/fresh",
                    Page{.headers = {{"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}},
                         .body = "fresh page"});
    }
    FetchOptions cached = options();
    cached.cacheDirectory = cacheFolder();
    // Three runs; each one's cache writes are made by its end.
    for (int run = 0; run < 3; ++run) {
        FetchSession session({}, cached);
        BlockingWaiter waiter;
        EXPECT_EQ(session.fetchPage(impostor.url("/fresh"), waiter).text, "fresh page");
        EXPECT_EQ(session.fetchPage(proven.url("/fresh"), waiter).text, "fresh page");
    }
    EXPECT_EQ(impostor.requestHeads().size(), 3u);
    EXPECT_FALSE(carries(impostor.requestHeads(), "If-None-Match"));
    EXPECT_EQ(proven.requestHeads().size(), 1u);
}

TEST_F(CertificateMismatch, OtherCertificatesAsBefore) {
    const test::Validity expired{.from = -48h, .until = -24h};
    const test::Validity notYetValid{.from = 24h, .until = 48h};
    const struct {
        const char* name;
        test::TlsCredentials credentials;
        FetchOutcome outcome;
        bool getsCookies;
    } cases[] = {
        {"expired, for this host", authority().issue("127.0.0.1", expired), {}, true},
        {"not yet valid, for this host", authority().issue("127.0.0.1", notYetValid), {}, true},
        {"expired, for another host", authority().issue("another.example", expired), {}, false},
        {"untrusted, for this host",
         test::selfSignedCredentials("127.0.0.1"),
         {Kind::TlsRefused},
         false},
        {"untrusted, for another host",
         test::selfSignedCredentials("another.example"),
         {Kind::TlsRefused},
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TestSite site(row.credentials);
        site.serve("/", Page{.body = "page"});
        FetchSession session(cookieFile(), options());
        BlockingWaiter waiter;
        const FetchedPage page = session.fetchPage(site.url("/"), waiter);
        EXPECT_EQ(page.outcome, row.outcome);
        EXPECT_EQ(page.text, row.outcome == FetchOutcome{} ? "page" : "");
        EXPECT_EQ(carries(site.requestHeads(), "\r\nCookie: kept=yes"), row.getsCookies);
        if (row.outcome != FetchOutcome{}) {
            EXPECT_TRUE(site.requestHeads().empty());
        }
    }
}

TEST_F(CertificateMismatch, RedirectFromAProvenHostLeadsToItWithoutSecrets) {
    proven.serve("/moved", Page{.status = 302, .headers = {{"Location", impostor.url("/")}}});
    std::vector<std::string> noticed;
    for (int run = 0; run < 2; ++run) {
        FetchSession session(cookieFile(), options());
        session.setWithoutSecretsNotice(
            [&noticed](const std::string& host) { noticed.push_back(host); });
        BlockingWaiter waiter;
        EXPECT_EQ(session.fetchPage(proven.url("/moved"), waiter).text, "impostor's page");
    }
    EXPECT_TRUE(carries(proven.requestHeads(), "\r\nCookie: kept=yes\r\n"));
    EXPECT_EQ(impostor.requestHeads().size(), 2u);
    EXPECT_FALSE(carries(impostor.requestHeads(), "\r\nCookie:"));
    // Once in each run.
    EXPECT_EQ(noticed, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

// A redirect does not launder an unproven host: the hop it leads to, plain http on a host of its
// own, goes the same way to the end of the chain, though the same host gets its secrets when
// asked directly.
TEST_F(CertificateMismatch, RedirectFromAnUnprovenHostTakesNoSecretsOnward) {
    std::ofstream(cookieFile(), std::ios::app)
        << "localhost\tFALSE\t/\tFALSE\t" << std::time(nullptr) + 86400 << "\tlocal\tyes\n";
    TestSite landing;
    const std::string landingRoot = "http://user:pw@localhost:" + std::to_string(landing.port());
    landing.serve("/landing", Page{.headers = {{"Set-Cookie", "landed=1; Max-Age=86400"},
                                               {"Cache-Control", "max-age=3600"},
                                               {"ETag", "\"v1\""}},
                                   .body = "landing page"});
    landing.serve("/private", [](const std::string& head) { return guarded(head, "private"); });
    landing.serve("/direct", Page{.body = "direct page"});
    impostor.serve("/hop",
                   Page{.status = 302, .headers = {{"Location", landingRoot + "/landing"}}});
    impostor.serve("/hop-private",
                   Page{.status = 302, .headers = {{"Location", landingRoot + "/private"}}});
    FetchOptions cached = options();
    cached.cacheDirectory = cacheFolder();
    std::vector<std::string> noticed;
    // Two runs, each ended before the next: the second finds nothing of the first in the store.
    for (int run = 0; run < 2; ++run) {
        FetchSession session(cookieFile(), cached);
        session.setWithoutSecretsNotice(
            [&noticed](const std::string& host) { noticed.push_back(host); });
        BlockingWaiter waiter;
        EXPECT_EQ(session.fetchPage(withUser(impostor.url("/hop")), waiter).text, "landing page");
        const FetchedPage refused = session.fetchPage(impostor.url("/hop-private"), waiter);
        EXPECT_EQ(refused.outcome, (FetchOutcome{Kind::HttpStatus, 401}));
        EXPECT_EQ(
            session
                .fetchPage("http://localhost:" + std::to_string(landing.port()) + "/direct", waiter)
                .text,
            "direct page");
    }

    std::vector<std::string> chained;
    std::vector<std::string> direct;
    for (const std::string& head : landing.requestHeads()) {
        (head.starts_with("GET /direct ") ? direct : chained).push_back(head);
    }
    ASSERT_EQ(chained.size(), 4u) << "nothing of the chain was cached";
    EXPECT_FALSE(carries(chained, "\r\nCookie:"));
    EXPECT_FALSE(carries(chained, "\r\nAuthorization:"));
    EXPECT_FALSE(carries(chained, "user"));
    EXPECT_FALSE(carries(chained, "pw@"));
    EXPECT_FALSE(carries(chained, "If-None-Match"));
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_TRUE(carries(direct, "\r\nCookie: local=yes\r\n"));
    EXPECT_EQ(cookieFileText().find("landed"), std::string::npos);
    // The host that failed the name check, once a run.
    EXPECT_EQ(noticed, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

// Address forms that libcurl reads as holding credentials, and ordinary ones: none of them
// reaches a server without secrets, in the address or the Referer.
TEST_F(CertificateMismatch, NoAddressFormCarriesCredentialsToAnUnprovenHost) {
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(impostor.port());
    const std::string forms[] = {
        "https:/user:pw@" + hostAndPort + "/",    "https:///user:pw@" + hostAndPort + "/",
        "https://user:p\\w@" + hostAndPort + "/", "https://user:pw@" + hostAndPort + "/",
        "https://user@" + hostAndPort + "/",      "https://user;auth=NTLM:pw@" + hostAndPort + "/",
    };
    FetchSession session(cookieFile(), options());
    BlockingWaiter waiter;
    for (const std::string& address : forms) {
        EXPECT_EQ(session.fetchPage(address, waiter).text, "impostor's page") << address;
    }
    const std::vector<std::string> heads = impostor.requestHeads();
    ASSERT_EQ(heads.size(), std::size(forms));
    for (const std::string& head : heads) {
        EXPECT_EQ(head.find("user"), std::string::npos) << head;
        EXPECT_EQ(head.find("NTLM"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nReferer: https://127.0.0.1:"), std::string::npos) << head;
    }
}

// A stored copy that an unproven server calls still good is used, but not made fresh again.
TEST(CertificateMismatchRevalidation, NotModifiedWithoutSecretsRefreshesNothing) {
    test::TempDir directory;
    ResponseCache cache(directory.path(), std::uint64_t{1} << 20);
    const std::optional<PageRequest> request = makePageRequest("https://127.0.0.1:9/");
    ASSERT_TRUE(request);
    const TransferCancel cancel;
    int transfers = 0;
    const auto retrieve = [&](TransferResult answer) {
        const HopTransfer transfer = [&](const std::string&, const std::vector<std::string>&,
                                         bool) {
            ++transfers;
            return answer;
        };
        CacheWrites writes;
        RetrievedPage page = retrievePage(*request, transfer, &cache, 20, cancel, writes);
        for (const auto& write : writes) write();
        return page;
    };
    ResponseHeaders stale;
    stale.set("Cache-Control", "max-age=0");
    stale.set("ETag", "\"v1\"");
    retrieve({.status = 200, .complete = true, .headers = stale, .body = "stored"});
    ResponseHeaders fresh;
    fresh.set("Cache-Control", "max-age=3600");
    fresh.set("ETag", "\"v1\"");
    const TransferResult notModified{
        .status = 304, .complete = true, .headers = fresh, .withoutSecrets = true};

    const RetrievedPage page = retrieve(notModified);
    EXPECT_EQ(page.body, "stored");
    EXPECT_EQ(page.hostWithoutSecrets, "127.0.0.1");
    EXPECT_EQ(retrieve(notModified).body, "stored");
    EXPECT_EQ(transfers, 3) << "the stored copy stayed stale";

    const TransferResult replaced{.status = 200,
                                  .complete = true,
                                  .headers = fresh,
                                  .body = "forged",
                                  .withoutSecrets = true};
    EXPECT_EQ(retrieve(replaced).body, "forged");
    EXPECT_EQ(cache.lookup(request->url, request->referer)->body, "stored");
}

}  // namespace
}  // namespace zanbo
