// The transfer's behaviour on the wire, driven through FetchSession as the program drives it.
#include "fetch/curl_transfer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "fetch/page_fetch.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::TestSite;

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

    static const test::TestCertificateAuthority& authority() {
        static const test::TestCertificateAuthority ca;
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
        return session.fetchPage(address, waiter).text;
    }

private:
    test::WithoutProxies withoutProxies_;
    test::TempDir directory_;
};

TEST_F(PageTransfer, RequestHeadByteForByte) {
    TestSite site;
    site.serve("/page.html", Page{.body = "page"});
    site.serve("/a b.html", Page{.body = "spaced"});
    site.serve("/\xD6\xD0.html", Page{.body = "gbk path"});
    site.serve("/a\"<>\\^`{|}.html", Page{.body = "unsafe"});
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
        {"GBK path in upper-case hex", site.url("/\xD6\xD0.html"), "/%D6%D0.html",
         site.url("/\xD6\xD0.html"), "gbk path"},
        {"unsafe characters", site.url("/a\"<>\\^`{|}.html"), "/a%22%3C%3E%5C%5E%60%7B%7C%7D.html",
         site.url("/a\"<>\\^`{|}.html"), "unsafe"},
        {"escapes kept, query encoded", site.url("/page.html?q=%d6%d0\xD6\xD0 x"),
         "/page.html?q=%d6%d0%D6%D0%20x", site.url("/page.html?q=%d6%d0\xD6\xD0 x"), "page"},
    };
    FetchSession session({}, options());
    BlockingWaiter waiter;
    for (const auto& c : cases) {
        EXPECT_EQ(session.fetchPage(c.address, waiter).text, c.body) << c.name;
        const auto heads = site.requestHeads();
        ASSERT_FALSE(heads.empty()) << c.name;
        EXPECT_EQ(heads.back(), expectedHead(site, c.target, c.referer)) << c.name;
    }
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// The name="value" (or name=value) pairs of an Authorization: Digest line.
std::map<std::string, std::string> digestFields(const std::string& head) {
    std::map<std::string, std::string> fields;
    const std::size_t start = head.find("Authorization: Digest ");
    if (start == std::string::npos) return fields;
    std::size_t at = start + 22;
    const std::size_t end = head.find("\r\n", at);
    while (at < end) {
        const std::size_t equals = head.find('=', at);
        if (equals == std::string::npos || equals > end) break;
        std::string name = head.substr(at, equals - at);
        std::string value;
        std::size_t next = equals + 1;
        if (head[next] == '"') {
            const std::size_t close = head.find('"', next + 1);
            value = head.substr(next + 1, close - next - 1);
            next = close + 1;
        } else {
            const std::size_t stop = std::min(head.find(',', next), end);
            value = head.substr(next, stop - next);
            next = stop;
        }
        fields[name] = value;
        at = head.find_first_not_of(", ", next);
    }
    return fields;
}

// A server that asks for Digest authentication and checks the answer as RFC 7616 says.
Page digestProtected(const std::string& head) {
    const auto fields = digestFields(head);
    if (fields.empty()) {
        return Page{.status = 401,
                    .headers = {{"WWW-Authenticate",
                                 "Digest realm=\"books\", qop=\"auth\", nonce=\"4e6f6e6365\", "
                                 "algorithm=MD5"}},
                    .body = "who are you?"};
    }
    const auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    const std::string ha1 = md5Hex(field("username") + ":books:secret");
    const std::string ha2 = md5Hex("GET:" + field("uri"));
    const std::string expected = md5Hex(ha1 + ":" + field("nonce") + ":" + field("nc") + ":" +
                                        field("cnonce") + ":" + field("qop") + ":" + ha2);
    const bool valid = field("username") == "reader" && field("response") == expected;
    return Page{.status = valid ? 200 : 403, .body = valid ? "members" : "wrong answer"};
}

TEST_F(PageTransfer, CredentialsGoOutInTheSchemeTheServerAsksFor) {
    TestSite site;
    site.serve("/private", [](const std::string& head) { return digestProtected(head); });
    site.serve("/open", Page{.body = "open to all"});
    const std::string userAndHost = "http://reader:secret@127.0.0.1:" + std::to_string(site.port());
    EXPECT_EQ(fetch(userAndHost + "/private"), "members");
    EXPECT_EQ(fetch(userAndHost + "/open"), "open to all");
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 3u);
    for (const std::string& head : heads) {
        EXPECT_EQ(head.find("Authorization: Basic"), std::string::npos) << head;
    }
    EXPECT_EQ(heads[0].find("Authorization:"), std::string::npos) << "nothing sent unasked";
    EXPECT_NE(heads[1].find("Authorization: Digest username=\"reader\""), std::string::npos)
        << heads[1];
    EXPECT_EQ(heads[2].find("Authorization:"), std::string::npos) << heads[2];
}

TEST_F(PageTransfer, BasicCredentialsOnlyOnceAsked) {
    TestSite site;
    site.serve("/private", [](const std::string& head) {
        if (head.find("\r\nAuthorization: Basic cmVhZGVyOnNlY3JldA==\r\n") != std::string::npos) {
            return Page{.body = "members"};
        }
        return Page{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"books\""}}};
    });
    EXPECT_EQ(fetch("http://reader:secret@127.0.0.1:" + std::to_string(site.port()) + "/private"),
              "members");
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].find("Authorization:"), std::string::npos) << heads[0];
}

TEST_F(PageTransfer, ProxyFromTheEnvironment) {
    TestSite proxy;
    proxy.serve("http://books.invalid/page.html", Page{.body = "via proxy"});
    const test::ScopedEnvironment httpProxy("http_proxy", proxy.url("").c_str());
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
    const test::TestCertificateAuthority stranger;
    const struct {
        const char* name;
        test::TlsCredentials credentials;
        bool accepted;
    } cases[] = {
        {"trusted", authority().issue("127.0.0.1"), true},
        {"another host's", authority().issue("books.example"), true},
        {"expired", authority().issue("127.0.0.1", {-48h, -24h}), true},
        {"not yet valid", authority().issue("127.0.0.1", {24h, 48h}), true},
        {"self-signed", test::selfSignedCredentials("127.0.0.1"), false},
        {"self-signed and expired", test::selfSignedCredentials("127.0.0.1", {-48h, -24h}), false},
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

// A listener on 127.0.0.1 that accepts its first connection only after a delay and then relays
// it to a port of the test site. The client's TCP connect succeeds at once (the system queues
// it), but a TLS handshake waits for the accept.
class SlowAcceptRelay {
public:
    SlowAcceptRelay(int targetPort, std::chrono::milliseconds acceptDelay)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), targetPort_(targetPort) {
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, asSocketAddress(address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, asSocketAddress(address), &size)) {
            throw std::runtime_error("relay: cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, acceptDelay] { relay(acceptDelay); });
    }
    ~SlowAcceptRelay() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static sockaddr* asSocketAddress(sockaddr_in& address) {
        return reinterpret_cast<sockaddr*>(&address);
    }
    bool isStopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void relay(std::chrono::milliseconds acceptDelay) {
        {
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, acceptDelay, [this] { return stopping_; })) return;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(targetPort_);
        if (client >= 0 && server >= 0 &&
            ::connect(server, asSocketAddress(target), sizeof target) == 0) {
            pump(client, server);
        }
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }

    void pump(int client, int server) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        while (!isStopping()) {
            if (::poll(ends, 2, 50) <= 0) continue;
            for (int from = 0; from < 2; ++from) {
                if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t size = ::read(ends[from].fd, buffer, sizeof buffer);
                if (size <= 0 || ::send(ends[1 - from].fd, buffer, static_cast<std::size_t>(size),
                                        MSG_NOSIGNAL) != size) {
                    return;
                }
            }
        }
    }

    int listener_;
    int targetPort_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

TEST_F(PageTransfer, ConnectAndAnswerEachHaveTheirOwnTimeLimit) {
    FetchOptions limits = options();
    limits.connectTimeout = 4s;
    limits.stallTimeout = 4s;
    TestSite site(authority().issue("127.0.0.1"));
    // Each wait is within its own limit; together they are over either.
    site.serve("/slow", Page{.body = "worth the wait", .delay = 2500ms});
    SlowAcceptRelay relay(site.port(), 2500ms);
    EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(relay.port()) + "/slow", limits),
              "worth the wait");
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
