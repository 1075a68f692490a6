/*
 * Wraps an accepted socket, optionally through an OpenSSL server connection, as the stream an HTTP
 * server reads requests from and writes responses to. Input arrives in chunks of up to 16 KiB, and
 * every byte read() hands out is also kept in consumed_, from which takeRequestHead cuts the
 * request head. After each takeRequestHead, writes are held back until the response head's blank
 * line, so header lines with the omitted value are dropped before anything is sent. With TLS,
 * open() must succeed first.
 */
#include "support/site_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace zanbo::test {
namespace {

// A client in a sanitized build on a busy machine can be slow to send or read.
constexpr std::chrono::milliseconds kIoTimeout{15000};
// How often a connection waiting for its next request checks whether the site stops.
constexpr std::chrono::milliseconds kStopCheckInterval{50};
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::string_view kBlankLine = "\r\n\r\n";

// Fills ip and port for IPv4 and IPv6 addresses; for other families ip becomes empty and port
// keeps its old value.
void describe(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// Keeps each CRLF-ended line unless it ends with ": ", the omitted value and CRLF; the final blank
// line and any unterminated tail are always kept.
std::string withoutOmittedLines(std::string_view head) {
    const std::string omitted = std::string(": ") + kOmittedHeaderValue + "\r\n";
    std::string kept;
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        end = end == std::string_view::npos ? head.size() : end + 2;
        const std::string_view line = head.substr(start, end - start);
        if (!line.ends_with(omitted)) kept += line;
        start = end;
    }
    return kept;
}

}  // namespace

SiteConnection::SiteConnection(int socket, SSL_CTX* tls) : socket_(socket) {
    // 15000 ms becomes 15 whole seconds, after which a blocking send or receive fails.
    const timeval timeout{kIoTimeout.count() / 1000, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // A head and a body in two writes must not wait for the peer's delayed ACK.
    const int noDelay = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (tls) ssl_.reset(SSL_new(tls));
}

SiteConnection::~SiteConnection() {
    // Sends the TLS close notice and frees the session before the socket it uses is closed.
    if (ssl_) SSL_shutdown(ssl_.get());
    ssl_.reset();
    shutdown(socket_, SHUT_RDWR);
    close(socket_);
}

bool SiteConnection::open() {
    if (!ssl_) return true;
    // Attaches the socket and runs the server side of the handshake; any failure returns false.
    return SSL_set_fd(ssl_.get(), socket_) == 1 && SSL_accept(ssl_.get()) == 1;
}

bool SiteConnection::hasBufferedInput() const {
    // SSL_pending covers decrypted bytes that OpenSSL already took off the socket, which poll on
    // the socket would not report.
    return inputUsed_ < input_.size() || (ssl_ && SSL_pending(ssl_.get()) > 0);
}

bool SiteConnection::waitFor(short events, std::chrono::milliseconds limit) const {
    pollfd descriptor{socket_, events, 0};
    return poll(&descriptor, 1, static_cast<int>(limit.count())) > 0;
}

bool SiteConnection::awaitRequest(std::chrono::milliseconds idleLimit,
                                  const std::function<bool()>& stopping) {
    // The deadline is checked only after a whole 50 ms wait, so an idle connection can outlast
    // idleLimit by up to one slice.
    const auto deadline = std::chrono::steady_clock::now() + idleLimit;
    while (!stopping()) {
        // Readable may also mean closed, which fillInput finds out.
        if (hasBufferedInput() || waitFor(POLLIN, kStopCheckInterval)) return fillInput();
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
}

std::string SiteConnection::takeRequestHead() {
    std::string head;
    // Anything past the head, such as body bytes already read, stays in consumed_; without a blank
    // line, all of it is returned.
    const std::size_t end = consumed_.find(kBlankLine);
    if (end == std::string::npos) {
        head.swap(consumed_);
    } else {
        head = consumed_.substr(0, end + kBlankLine.size());
        consumed_.erase(0, head.size());
    }
    inResponseHead_ = true;
    responseHead_.clear();
    return head;
}

bool SiteConnection::is_readable() const {
    return hasBufferedInput() || waitFor(POLLIN, kIoTimeout);
}

bool SiteConnection::is_writable() const {
    return waitFor(POLLOUT, kIoTimeout);
}

ssize_t SiteConnection::receive(char* data, size_t size) {
    if (ssl_) {
        const int received = SSL_read(ssl_.get(), data, static_cast<int>(size));
        // End of input and errors both become -1.
        return received > 0 ? received : -1;
    }
    const ssize_t received = recv(socket_, data, size, 0);
    return received > 0 ? received : -1;
}

bool SiteConnection::fillInput() {
    // Leftover bytes are used before more are read, so no buffered input is skipped.
    if (inputUsed_ < input_.size()) return true;
    if (!is_readable()) return false;
    input_.resize(kReadChunk);
    const ssize_t received = receive(input_.data(), input_.size());
    input_.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
    inputUsed_ = 0;
    return received > 0;
}

ssize_t SiteConnection::read(char* data, size_t size) {
    if (!fillInput()) return -1;
    // With 16384 bytes buffered and a request for 4000, 4000 are copied and inputUsed_ moves to
    // 4000.
    const std::size_t count = std::min(size, input_.size() - inputUsed_);
    const char* from = input_.data() + inputUsed_;
    std::copy(from, from + count, data);
    consumed_.append(from, count);
    inputUsed_ += count;
    return static_cast<ssize_t>(count);
}

bool SiteConnection::sendAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t sent;
        if (ssl_) {
            const int written = SSL_write(ssl_.get(), data, static_cast<int>(size));
            sent = written > 0 ? written : -1;
        } else {
            sent = send(socket_, data, size, MSG_NOSIGNAL);
        }
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

ssize_t SiteConnection::write(const char* data, size_t size) {
    // Once the head has gone out, bytes pass straight through.
    if (!inResponseHead_) return sendAll(data, size) ? static_cast<ssize_t>(size) : -1;
    responseHead_.append(data, size);
    const std::size_t end = responseHead_.find(kBlankLine);
    // Reports the whole size as written, although the bytes are only buffered until the head is
    // complete.
    if (end == std::string::npos) return static_cast<ssize_t>(size);
    inResponseHead_ = false;
    const std::size_t headSize = end + kBlankLine.size();
    const std::string head =
        withoutOmittedLines(std::string_view(responseHead_).substr(0, headSize));
    // Bytes after the blank line that came in the same write, such as the start of a body, are
    // sent after the filtered head.
    const bool sent = sendAll(head.data(), head.size()) &&
                      sendAll(responseHead_.data() + headSize, responseHead_.size() - headSize);
    responseHead_.clear();
    return sent ? static_cast<ssize_t>(size) : -1;
}

void SiteConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // If the address cannot be read, ip and port stay as the caller set them.
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        describe(address, ip, port);
    }
}

void SiteConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        describe(address, ip, port);
    }
}

}  // namespace zanbo::test
