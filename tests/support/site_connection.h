#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/openssl_handles.h"

namespace zanbo::test {

// A response header value that makes the connection leave the header line out: httplib gives
// every body a Content-Type of its own, and a test page may want none.
inline constexpr char kOmittedHeaderValue[] = "\x01omit";

// One accepted connection of the test site, plain or TLS, seen by httplib as its stream. It
// keeps the bytes it reads, so that each request's head can be taken out as it arrived.
class SiteConnection final : public httplib::Stream {
public:
    // Owns socket from here on. tls null: plain HTTP.
    SiteConnection(int socket, SSL_CTX* tls);
    ~SiteConnection() override;
    SiteConnection(const SiteConnection&) = delete;
    SiteConnection& operator=(const SiteConnection&) = delete;

    // The TLS handshake; true at once for plain HTTP.
    bool open();

    // Waits for the first byte of the next request: false when the peer has closed, idleLimit
    // has passed or stopping() has turned true.
    bool awaitRequest(std::chrono::milliseconds idleLimit, const std::function<bool()>& stopping);

    // The bytes read since the last call, up to and including the blank line. The response
    // written after it loses its header lines whose value is kOmittedHeaderValue.
    std::string takeRequestHead();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, size_t size) override;
    using httplib::Stream::write;
    ssize_t write(const char* data, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    bool waitFor(short events, std::chrono::milliseconds limit) const;
    bool hasBufferedInput() const;
    // Makes sure some input is buffered, reading from the peer when none is.
    bool fillInput();
    ssize_t receive(char* data, size_t size);
    bool sendAll(const char* data, size_t size);

    int socket_;
    SslConnection ssl_;
    std::string input_;  // read from the peer, not yet handed to httplib
    std::size_t inputUsed_ = 0;
    std::string consumed_;  // handed to httplib since the last request head was taken
    bool inResponseHead_ = false;
    std::string responseHead_;  // held back until complete
};

}  // namespace zanbo::test
