#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_certificates.h"

namespace zanbo::test {

// One answer of the test site.
struct Page {
    int status = 200;
    // Sent as given, in httplib's order. A page without a Content-Type line goes out without
    // one (httplib would otherwise add "text/plain").
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // raw bytes
    // Waits this long before answering; cut short when the site stops.
    std::chrono::milliseconds delay{0};
    // Sends the body in chunked transfer coding.
    bool chunked = false;
    // Announces the whole body but sends only this many bytes of it, then holds the connection
    // open, silent, until the site stops.
    std::optional<std::size_t> stallAfter;
    // Announces the whole body but sends only this many bytes of it, then closes the connection.
    std::optional<std::size_t> cutAfter;
};

// Makes a page from the request's raw head. Runs on a connection thread and may block.
using Responder = std::function<Page(const std::string& requestHead)>;

// An HTTP or HTTPS server on 127.0.0.1, on a port the system picks, that answers GET requests
// from a table of paths (any other path gets an empty 404). It keeps each request's head as it
// arrived and counts the connections it accepts. While any site lives, the proxy variables of
// the environment are cleared, so clients in the same process reach it directly. For tests and
// the sample site.
class TestSite {
public:
    // Plain HTTP.
    TestSite();
    // HTTPS with the given certificate.
    explicit TestSite(const TlsCredentials& tls);
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" or "https://...", followed by path.
    std::string url(std::string_view path = "/") const;

    // path is matched against the request's path, percent-decoded and without its query; a
    // proxy request's absolute target is matched whole. Later calls replace earlier ones.
    void serve(const std::string& path, Page page);
    void serve(const std::string& path, Responder respond);

    // The head of every request so far, from the request line to the blank line, in order.
    std::vector<std::string> requestHeads() const;
    int acceptedConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zanbo::test
