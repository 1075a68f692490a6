// The real zanbo-cli executable against an https site whose certificate, from an authority the
// run trusts (through OpenSSL's SSL_CERT_FILE), names another host.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/tls_proxy.h"
#include "support/zanbo_cli_fixture.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::kIndexPath;
using test::Outcome;

// The exact notice expected on stderr once in each run against the impostor site, and never in the
// other tests, which look for its first four characters.
constexpr char kNotice[] = "站点证书不属于 127.0.0.1，已在不发送 Cookie 和凭据的情况下获取页面";

// Each search resumes one character past the last match, so overlapping matches count too: "aa" in
// "aaa" gives 2.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ZanboCliTls : public ::testing::Test {
protected:
    // Runs after every member is built, so ca.pem holds the authority's certificate before any run
    // points SSL_CERT_FILE at it.
    ZanboCliTls() { std::ofstream(scratch.path() / "ca.pem") << authority.certificatePem(); }

    // A run with a home of its own, which holds a cookie for the site's host from an earlier
    // run.
    Outcome run(const test::TestSite& site, const std::string& name,
                const std::vector<std::string>& options,
                std::optional<unsigned short> terminalColumns = std::nullopt,
                const std::vector<std::string>& settings = {}) {
        const fs::path dir = scratch.path() / name;
        // Sits under the run's own isolated home, so each case starts with a fresh cookie and no
        // state from another case.
        const fs::path cookies = dir / "home" / "XDG_DATA_HOME" / "zanbo" / "cookies.txt";
        fs::create_directories(cookies.parent_path());
        std::ofstream(cookies) << "127.0.0.1\tFALSE\t/\tFALSE\t" << std::time(nullptr) + 86400
                               << "\tsession\tsecret\n";
        std::vector<std::string> arguments{ZANBO_CLI_EXECUTABLE};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(site.url(kIndexPath));
        std::vector<std::string> environment = test::isolatedEnvironment(dir / "home");
        // Any inherited SSL_CERT_FILE is dropped so that only this run's authority decides which
        // certificates are trusted.
        std::erase_if(environment,
                      [](const std::string& line) { return line.starts_with("SSL_CERT_FILE="); });
        environment.push_back("SSL_CERT_FILE=" + (scratch.path() / "ca.pem").string());
        // Added last, so proxy variables passed by a test join the environment after
        // SSL_CERT_FILE.
        environment.insert(environment.end(), settings.begin(), settings.end());
        test::ChildProcess child(arguments, environment,
                                 {.directory = dir, .terminalColumns = terminalColumns});
        Outcome outcome = child.finish(test::kRunLimit);
        // Set after each run to that run's expected output file, named by the book's title; tests
        // read it right after calling run.
        bookFile = dir / (book.title + ".txt");
        return outcome;
    }

    test::TestCertificateAuthority authority;
    test::SampleBook book = test::generatedBook(5);
    test::TempDir scratch;
    // Valid only after a run, and it follows the most recent one.
    fs::path bookFile;
};

TEST_F(ZanboCliTls, CertificateForAnotherHostSaysSoOnceAndSendsNoCookie) {
    // The certificate is genuine but names another.example, while the URL the run fetches names
    // 127.0.0.1.
    test::TestSite impostor(authority.issue("another.example"));
    test::serveBook(impostor, book, kIndexPath);
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::optional<unsigned short> terminalColumns;
    } cases[] = {{"log", {}, std::nullopt}, {"quiet", {"-q"}, std::nullopt}, {"terminal", {}, 80}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(impostor, row.name, row.options, row.terminalColumns);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(test::readFile(bookFile), test::expectedBookFile(book));
        EXPECT_EQ(occurrences(outcome.err, kNotice), 1u) << outcome.err;
        // A line of its own, whatever the progress line was doing.
        EXPECT_TRUE(contains(outcome.err, std::string("\n") + kNotice) ||
                    contains(outcome.err, std::string("\r") + kNotice) ||
                    outcome.err.starts_with(kNotice))
            << outcome.err;
    }
    // Guards the loop below, which would pass unchecked if the site had been asked nothing.
    EXPECT_FALSE(impostor.requestHeads().empty());
    for (const std::string& head : impostor.requestHeads()) {
        EXPECT_FALSE(contains(head, "\r\nCookie:")) << head;
    }
}

TEST_F(ZanboCliTls, CertificateForThisHostSaysNothingAndSendsTheCookie) {
    test::TestSite proven(authority.issue("127.0.0.1"));
    test::serveBook(proven, book, kIndexPath);
    const Outcome outcome = run(proven, "proven", {});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(contains(outcome.err, "站点证书")) << outcome.err;
    // The first request is enough here; the proxy test checks every request head.
    EXPECT_TRUE(contains(proven.requestHeads().front(), "\r\nCookie: session=secret\r\n"));
}

// Behind an https proxy, which the run trusts as it trusts the sites: the proxy's certificate is
// no site's, so neither an https site nor a plain one is taken for an impostor.
TEST_F(ZanboCliTls, SiteBehindAnHttpsProxySaysNothingAndSendsTheCookie) {
    // The proxy's own certificate names localhost, the host in its URL.
    const test::TlsProxy proxy(authority.issue("localhost"));
    test::TestSite proven(authority.issue("127.0.0.1"));
    test::TestSite plain;
    // Both sites serve the same book at the same path.
    for (test::TestSite* site : {&proven, &plain}) test::serveBook(*site, book, kIndexPath);
    const struct {
        const char* name;
        const test::TestSite& site;
        std::string setting;
    } cases[] = {
        {"https site", proven, "https_proxy=" + proxy.url("localhost")},
        {"http site", plain, "http_proxy=" + proxy.url("localhost")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.site, row.name, {}, std::nullopt, {row.setting});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(test::readFile(bookFile), test::expectedBookFile(book));
        EXPECT_FALSE(contains(outcome.err, "站点证书")) << outcome.err;
        EXPECT_FALSE(row.site.requestHeads().empty());
        for (const std::string& head : row.site.requestHeads()) {
            EXPECT_TRUE(contains(head, "\r\nCookie: session=secret\r\n")) << head;
        }
    }
    // The https case runs first, so the proxy's first request is its CONNECT for the tunnel to the
    // proven site's port.
    const std::vector<std::string> asked = proxy.requestHeads();
    EXPECT_TRUE(contains(asked.front(), "CONNECT 127.0.0.1:" + std::to_string(proven.port())));
    // One CONNECT covers every https request through the tunnel, while each plain request goes to
    // the proxy on its own.
    EXPECT_EQ(asked.size(), 1 + plain.requestHeads().size()) << "every request went through it";
}

}  // namespace
}  // namespace zanbo
