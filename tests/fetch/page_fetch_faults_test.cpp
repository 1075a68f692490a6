// The page fetch against servers that misbehave: each fault ends in bounded time and memory,
// with the empty Text or with what arrived before it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fetch/cookie_file.h"
#include "fetch/page_fetch.h"
#include "support/bound_socket.h"
#include "support/gzip_builder.h"
#include "support/outcome_printing.h"
#include "support/peak_memory.h"
#include "support/raw_server.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::answerEach;
using test::Behaviour;
using test::Connection;
using test::Page;
using test::RawServer;
using test::streamBody;
using test::TestSite;

// One mebibyte, 1,048,576 bytes; the body cap, the long header and the memory bounds below are all
// counted in it.
constexpr std::size_t kMiB = std::size_t{1} << 20;
// Short names for the outcome kinds, so a row writes {TimedOut}, or {HttpStatus, 404} with the
// status the fetch reports as a second value.
constexpr auto CouldNotConnect = FetchOutcome::Kind::CouldNotConnect;
constexpr auto TimedOut = FetchOutcome::Kind::TimedOut;
constexpr auto TlsRefused = FetchOutcome::Kind::TlsRefused;
constexpr auto TooLarge = FetchOutcome::Kind::TooLarge;
constexpr auto BodyCutOff = FetchOutcome::Kind::BodyCutOff;
constexpr auto TooManyRedirects = FetchOutcome::Kind::TooManyRedirects;
constexpr auto HttpStatus = FetchOutcome::Kind::HttpStatus;

// The one place that sets the time-outs of these tests: short, so a fault shows in seconds.
FetchOptions shortTimeouts(const std::filesystem::path& caBundle) {
    // Starts from the defaults and changes only the time-outs and the CA bundle, so maxBodyBytes
    // keeps the default that OversizedBodies reads from FetchOptions{}.
    FetchOptions options;
    // A trickle of a byte a second must stay well inside the stall limit, even on a busy machine.
    options.connectTimeout = 2s;
    options.stallTimeout = 3s;
    // The endless trickle never goes 3 s without a byte, so this 6 s limit on the wait is what
    // ends it; its 100,000 bytes at one a second would otherwise take over a day.
    options.waitIdleLimit = 6s;
    // The file the fixture's constructor fills with the test authority's certificate.
    options.caBundlePath = caBundle;
    return options;
}

// What a row's server hands the test: something to keep alive and the address to fetch.
struct Served {
    // Type-erased owner: any server type fits, and the shared_ptr still runs that type's
    // destructor, so the server keeps listening until the row's Served is destroyed.
    std::shared_ptr<void> server;
    std::string address;
};

template <typename Server>
Served serve(std::shared_ptr<Server> server, const std::string& path = "/") {
    // The address is taken before the pointer is moved into the result, since after the move
    // server is empty.
    const std::string address = server->url(path);
    return {std::move(server), address};
}

Served rawServer(Behaviour behaviour, const std::string& path = "/") {
    return serve(std::make_shared<RawServer>(std::move(behaviour)), path);
}

// When size is above zero the Text is checked by its length and fill byte instead of by
// comparison, which keeps 64 MiB expectations out of the source; rows that leave out outcome
// compare with a FetchOutcome built from empty braces.
struct Expected {
    // How the fetch ended.
    FetchOutcome outcome;
    // The Text, or, for a large one, its size and the byte it is made of.
    Text text;
    std::size_t size = 0;
    char fill = 0;
};

struct FaultRow {
    const char* name;
    // Called at the start of its row, so each row's server exists only while that row runs.
    std::function<Served()> start;
    Expected expected;
    // Peak memory that the fetch may add, beyond its result; checked for the large bodies.
    std::size_t memoryBound = 0;
};

class PageFetchFaults : public ::testing::Test {
protected:
    // Members are built before this body runs, so directory_ already exists; the temporary
    // ofstream closes at the end of the statement, so the PEM file is complete before any test
    // fetches.
    PageFetchFaults() { std::ofstream(caFile()) << authority().certificatePem(); }

    static const test::TestCertificateAuthority& authority() {
        // A function-local static: one authority for the whole process, built on first use, so
        // every fixture writes the same certificate and each certificate it issues chains to it.
        static const test::TestCertificateAuthority ca;
        return ca;
    }
    std::filesystem::path caFile() const { return directory_.path() / "ca.pem"; }
    std::filesystem::path cookieFile() const { return directory_.path() / "cookies.txt"; }

    // The page's body is always replaced by "secret page"; only the other fields the caller gives,
    // such as headers, are kept.
    static Served tlsSite(const test::TlsCredentials& credentials, Page page = {}) {
        auto site = std::make_shared<TestSite>(credentials);
        page.body = "secret page";
        site->serve("/", std::move(page));
        return serve(site);
    }

    void runRows(const std::vector<FaultRow>& rows) {
        for (const FaultRow& row : rows) {
            SCOPED_TRACE(row.name);
            // Held for the whole iteration, so the server outlives the fetch and the session's
            // teardown.
            const Served served = row.start();
            test::PeakMemory memory;
            // Memory is measured only for rows with a bound, and only when the tracker starts;
            // otherwise the peak check below is skipped.
            const bool measured = row.memoryBound > 0 && memory.start();
            const auto begin = std::chrono::steady_clock::now();
            FetchedPage fetched;
            {
                // Session and waiter are destroyed at the end of this block, before elapsed and
                // the memory growth are read, so both include their teardown.
                FetchSession session(cookieFile(), shortTimeouts(caFile()));
                BlockingWaiter waiter;
                fetched = session.fetchPage(served.address, waiter);
            }
            const Text& text = fetched.text;
            EXPECT_EQ(fetched.outcome, row.expected.outcome);
            const auto elapsed = std::chrono::steady_clock::now() - begin;
            // A guard against hanging, far above the time-outs, not a speed goal.
            EXPECT_LT(elapsed, 60s);
            if (row.expected.size > 0) {
                ASSERT_EQ(text.size(), row.expected.size);
                // npos here means no byte differs from the fill, so the whole text is made of that
                // one byte.
                EXPECT_EQ(text.find_first_not_of(row.expected.fill), std::string::npos);
            } else {
                EXPECT_EQ(text, row.expected.text);
            }
            if (measured) {
                // Growth minus what the Text itself holds, floored at zero by the min so the
                // unsigned subtraction cannot wrap: 70 MiB of growth with a 64 MiB capacity leaves
                // 6 MiB, checked against the 160 MiB bound.
                const std::size_t extra =
                    memory.growthBytes() - std::min(memory.growthBytes(), text.capacity());
                EXPECT_LT(extra, row.memoryBound) << "peak memory beyond the result";
            }
        }
    }

private:
    test::WithoutProxies withoutProxies_;
    test::TempDir directory_;
};

// Closes the head with its blank line: head("200 OK\r\nContent-Length: 5") gives "HTTP/1.1 200
// OK\r\nContent-Length: 5\r\n\r\n", so a body can be appended directly.
std::string head(const std::string& statusAndHeaders) {
    return "HTTP/1.1 " + statusAndHeaders + "\r\n\r\n";
}

TEST_F(PageFetchFaults, ConnectionFaults) {
    runRows({
        {"refused",
         [] {
             // Kept in the Served like a server, so it lives for the whole row.
             auto closed = std::make_shared<test::ClosedPort>();
             return Served{closed, closed->url()};
         },
         {.outcome = {CouldNotConnect}}},
        {"accepted but silent",
         [] { return rawServer([](Connection& c) { c.stall(); }); },
         {.outcome = {TimedOut}}},
        {"accepted, request read, nothing sent",
         [] {
             return rawServer([](Connection& c) {
                 // The stall comes only after the whole request head was read, so the time-out
                 // falls on the answer, not on sending the request.
                 if (c.readRequestHead()) c.stall();
             });
         },
         {.outcome = {TimedOut}}},
        {"closed before any answer",
         [] { return rawServer([](Connection& c) { c.readRequestHead(); }); },
         {.outcome = {CouldNotConnect}}},
        {"reset mid-body",
         [] {
             return rawServer([](Connection& c) {
                 if (!c.readRequestHead()) return;
                 // Ten bytes of the 1,000 that the head promises.
                 c.send(head("200 OK\r\nContent-Length: 1000") + "first part");
                 // Time for the client to read what was sent: a reset drops unread input.
                 c.pause(1s);
                 c.reset();
             });
         },
         // A body cut off is a failed transfer, not the page.
         {.outcome = {BodyCutOff}}},
        {"headers, then a stall",
         [] {
             return rawServer([](Connection& c) {
                 // Chained so the stall follows only a request that was read and a head that went
                 // out.
                 if (c.readRequestHead() && c.send(head("200 OK\r\nContent-Length: 1000"))) {
                     c.stall();
                 }
             });
         },
         {.outcome = {TimedOut}}},
        {"part of the body, then a stall",
         [] {
             // Unlike the reset row, whose partial body is discarded, a stall keeps the 12 bytes
             // that arrived as the text alongside TimedOut.
             return rawServer([](Connection& c) {
                 if (c.readRequestHead() &&
                     c.send(head("200 OK\r\nContent-Length: 1000") + "what arrived")) {
                     c.stall();
                 }
             });
         },
         {.outcome = {TimedOut}, .text = "what arrived"}},
        {"a trickle of one byte every half second that ends",
         [] {
             return rawServer([](Connection& c) {
                 // Content-Length 5 matches the five bytes of "slow!", each sent after a 500 ms
                 // pause: about 2.5 s in all, every gap well inside the 3 s stall limit, so the
                 // fetch ends normally.
                 if (!c.readRequestHead() || !c.send(head("200 OK\r\nContent-Length: 5"))) return;
                 for (char byte : std::string("slow!")) {
                     if (!c.pause(500ms) || !c.send(std::string(1, byte))) return;
                 }
             });
         },
         {.text = "slow!"}},
        // Never stalling and never ending, it runs until the wait gives up.
        {"an endless trickle of one byte a second",
         [] {
             return rawServer([](Connection& c) {
                 if (!c.readRequestHead() || !c.send(head("200 OK\r\nContent-Length: 100000"))) {
                     return;
                 }
                 // Ends only when a pause or a send fails, that is once the client has gone away.
                 while (c.pause(1s) && c.send("x")) {
                 }
             });
         },
         {.outcome = {TimedOut}}},
    });
}

TEST_F(PageFetchFaults, RedirectFaults) {
    // answerEach gives every request the same 302, so following it never reaches a page; "moved"
    // is the five bytes its Content-Length announces.
    const auto redirectTo = [](std::string location) {
        return answerEach(head("302 Found\r\nLocation: " + location + "\r\nContent-Length: 5") +
                          "moved");
    };
    // The /loop row redirects to itself; the /ping row first adds ?again and then repeats that
    // address; the file: target is not followed, and the fetch ends on the 302 with its status.
    runRows({
        {"redirect loop",
         [&] { return rawServer(redirectTo("/loop"), "/loop"); },
         {.outcome = {TooManyRedirects}}},
        {"redirect loop through a query",
         [&] { return rawServer(redirectTo("/ping?again"), "/ping"); },
         {.outcome = {TooManyRedirects}}},
        {"redirect to file://",
         [&] { return rawServer(redirectTo("file:///etc/passwd")); },
         {.outcome = {HttpStatus, 302}}},
        // The server behind it greets as an FTP server would, which is no HTTP answer.
        {"redirect to an FTP greeting",
         [&] {
             // Sends its greeting before reading, and reads the request only if the greeting went
             // out.
             auto ftp = std::make_shared<RawServer>([](Connection& c) {
                 if (c.send("220 ready\r\n")) c.readRequestHead();
             });
             // The redirect names the second server's address; both servers are held in one pair
             // inside Served, so the target lives as long as the server redirecting to it.
             auto server = std::make_shared<RawServer>(redirectTo(ftp->url("/")));
             const std::string address = server->url("/");
             return Served{std::make_shared<
                               std::pair<std::shared_ptr<RawServer>, std::shared_ptr<RawServer>>>(
                               ftp, server),
                           address};
         },
         {.outcome = {CouldNotConnect}}},
    });
}

TEST_F(PageFetchFaults, OversizedBodies) {
    // Read from a default FetchOptions, the value shortTimeouts leaves untouched; the assertion
    // pins it at 64 MiB so the 160 MiB bounds below keep their meaning.
    const std::size_t cap = FetchOptions{}.maxBodyBytes;
    ASSERT_EQ(cap, 64 * kMiB);
    // 200 MiB of 'a', compressed and asserted to be under 1 MiB, so the expanded body is over 200
    // times what travels.
    const std::string bomb = test::gzipOfRepeatedByte('a', 200 * kMiB);
    ASSERT_LT(bomb.size(), kMiB);
    runRows({
        {"a 200 MiB body",
         [] {
             // 209715200 is 200 × 1,048,576; the body streams in 64 KiB blocks of 'x', so the cap
             // is reached after 1,024 of them.
             return rawServer(streamBody(head("200 OK\r\nContent-Length: 209715200"), 200 * kMiB,
                                         std::string(64 * 1024, 'x')));
         },
         {.outcome = {TooLarge}, .size = cap, .fill = 'x'},
         160 * kMiB},
        {"a gzip bomb",
         [&] {
             return rawServer(
                 streamBody(head("200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(bomb.size())),
                            bomb.size(), bomb));
         },
         {.outcome = {TooLarge}, .size = cap, .fill = 'a'},
         160 * kMiB},
        {"an endless chunked body",
         [] {
             // The size line is hex: 10000 is 0x10000, 65,536 bytes, matching the data; with a
             // size_t-max total the stream never ends, and 1,024 chunks reach the 64 MiB cap.
             const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
             return rawServer(streamBody(head("200 OK\r\nTransfer-Encoding: chunked"),
                                         std::numeric_limits<std::size_t>::max(), chunk));
         },
         {.outcome = {TooLarge}, .size = cap, .fill = 'c'},
         160 * kMiB},
    });
}

TEST_F(PageFetchFaults, MalformedResponses) {
    // Names c0, c1 and so on are all distinct and each has Max-Age 86400, one day, so each is a
    // persistent cookie.
    const auto cookies = [](int count) {
        std::string lines;
        for (int k = 0; k < count; ++k) {
            lines += "Set-Cookie: c" + std::to_string(k) + "=v; Max-Age=86400\r\n";
        }
        return lines;
    };
    // The rows whose status line is garbage or lacks a version are not taken as HTTP answers and
    // end as CouldNotConnect.
    runRows({
        {"malformed chunk size after a good chunk",
         [] {
             // zz is no hex size, so after the good five-byte chunk the transfer fails, and the
             // expected text is empty rather than hello.
             return rawServer(answerEach(head("200 OK\r\nTransfer-Encoding: chunked") +
                                         "5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n"));
         },
         {.outcome = {BodyCutOff}}},
        {"chunked body cut short",
         [] {
             return rawServer([](Connection& c) {
                 if (c.readRequestHead()) {
                     // Announces a 0x100, 256-byte chunk, sends two bytes of it and closes.
                     c.send(head("200 OK\r\nTransfer-Encoding: chunked") +
                            "5\r\nhello\r\n100\r\nab");
                 }
             });
         },
         {.outcome = {BodyCutOff}}},
        {"a 1 MB header line",
         [] {
             // A single 1 MiB header value ends the fetch as TooLarge before the four-byte body.
             return rawServer(answerEach(
                 head("200 OK\r\nX-Long: " + std::string(kMiB, 'h') + "\r\nContent-Length: 4") +
                 "body"));
         },
         {.outcome = {TooLarge}}},
        {"1,000 Set-Cookie headers",
         [&] {
             return rawServer(answerEach("HTTP/1.1 200 OK\r\n" + cookies(1000) +
                                         "Content-Length: 4\r\n\r\nbody"));
         },
         {.text = "body"}},
        // libcurl refuses a header block this large as a failed transfer.
        {"10,000 Set-Cookie headers",
         [&] {
             return rawServer(answerEach("HTTP/1.1 200 OK\r\n" + cookies(10000) +
                                         "Content-Length: 4\r\n\r\nbody"));
         },
         {.outcome = {BodyCutOff}}},
        {"a garbage status line",
         [] { return rawServer(answerEach("GARBAGE\r\n\r\nnot http")); },
         {.outcome = {CouldNotConnect}}},
        {"a status line without a version",
         [] { return rawServer(answerEach("200 OK\r\n\r\nx")); },
         {.outcome = {CouldNotConnect}}},
        // An error status gives its body like any answer, and says which it was.
        {"a 404 page",
         [] {
             return rawServer(answerEach(head("404 Not Found\r\nContent-Length: 9") + "not found"));
         },
         {.outcome = {HttpStatus, 404}, .text = "not found"}},
        {"no blank line after the headers, then the end",
         [] {
             return rawServer([](Connection& c) {
                 // The headers are never ended by a blank line before the connection closes, so no
                 // body starts and the text stays empty.
                 if (c.readRequestHead()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n");
             });
         },
         {.outcome = {BodyCutOff}}},
    });
    // Whatever the cookie flood left behind is a file the next run can read.
    EXPECT_LT(std::filesystem::file_size(cookieFile()), 4 * kMiB);
    // No more than the 1,000 cookies of the accepted row; the 10,000-header answer added none
    // beyond that.
    EXPECT_LE(readCookieFile(cookieFile()).size(), 1000u);
}

TEST_F(PageFetchFaults, CertificateFaults) {
    // Valid from 48 hours ago until 24 hours ago, so it ran out a day before the test.
    const test::Validity expired{.from = -48h, .until = -24h};
    runRows({
        {"certificate from no trusted authority",
         [] { return tlsSite(test::selfSignedCredentials("127.0.0.1")); },
         {.outcome = {TlsRefused}}},
        {"trusted certificate for another host",
         [] { return tlsSite(authority().issue("another.example")); },
         {.text = "secret page"}},
        {"trusted certificate that has expired",
         [&] { return tlsSite(authority().issue("127.0.0.1", expired)); },
         {.text = "secret page"}},
        {"trusted certificate for another host, expired",
         [&] { return tlsSite(authority().issue("another.example", expired)); },
         {.text = "secret page"}},
        {"trusted certificate for another host, not yet valid",
         [] { return tlsSite(authority().issue("another.example", {.from = 24h, .until = 48h})); },
         {.text = "secret page"}},
        {"certificate from no trusted authority, for another host",
         [] { return tlsSite(test::selfSignedCredentials("another.example")); },
         {.outcome = {TlsRefused}}},
        // Fetched as the Part says, but neither the credentials nor the cookie travel.
        {"trusted certificate for another host, credentials in the address",
         [] {
             Served served = tlsSite(authority().issue("another.example"));
             served.address.insert(std::string("https://").size(), "user:pw@");
             return served;
         },
         {.text = "secret page"}},
        {"trusted certificate for another host that sets a cookie",
         [] {
             return tlsSite(authority().issue("another.example"),
                            {.headers = {{"Set-Cookie", "planted=1; Max-Age=86400"}}});
         },
         {.text = "secret page"}},
    });
    // After every row, including the one whose page sets a one-day cookie, the cookie file holds
    // no entry.
    EXPECT_TRUE(readCookieFile(cookieFile()).empty());
}

}  // namespace
}  // namespace zanbo
