/*
 * Runs an HTTPS proxy for tests that forwards only to loopback ports. An acceptor thread polls the
 * listening socket and starts one thread per client, whose serve does the TLS handshake, reads the
 * first request head, then refuses with 403, answers CONNECT and tunnels raw bytes, or relays
 * plain requests rewritten to origin form. Each head noted goes into heads_ under mutex_.
 * Descriptors in use are kept in open_ so the destructor can shut them down and wake blocked
 * threads before joining them.
 */
#include "support/tls_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zanbo::test {
namespace {

// A client in a sanitized build on a busy machine can be slow to send or read.
constexpr int kIoTimeoutSeconds = 15;
constexpr int kStopCheckMilliseconds = 50;

// Receive and send time-outs make a read or write on a stuck peer fail after 15 s instead of
// blocking its thread for good.
void setTimeouts(int fd) {
    const timeval timeout{kIoTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// The port of "127.0.0.1:PORT", "localhost:PORT" or "http://127.0.0.1:PORT/..."; none for any
// other place.
std::optional<int> loopbackPort(std::string_view target) {
    if (target.starts_with("http://")) {
        target.remove_prefix(7);
        target = target.substr(0, target.find('/'));
    }
    for (const std::string_view host : {"127.0.0.1:", "localhost:"}) {
        if (!target.starts_with(host)) continue;
        const std::string digits(target.substr(host.size()));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 5) {
            return std::nullopt;
        }
        return std::stoi(digits);
    }
    return std::nullopt;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    setTimeouts(fd);
    return fd;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send loops for the
        // rest.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool writeAll(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// "GET http://host:port/path HTTP/1.1..." as the origin server is asked: "GET /path HTTP/1.1...".
std::string inOriginForm(std::string head) {
    const std::size_t target = head.find(' ') + 1;
    const std::size_t authority = head.compare(target, 7, "http://") == 0 ? target + 7 : target;
    const std::size_t path = head.find_first_of("/ ", authority);
    if (authority == target || path == std::string::npos) return head;
    head.erase(target, path - target);
    if (head[target] == ' ') head.insert(target, "/");
    return head;
}

// The requests whole in pending, each passed on in origin form and noted; false when upstream
// has gone.
bool passRequests(std::string& pending, int upstream,
                  const std::function<void(const std::string&)>& noteHead) {
    // Only complete heads are forwarded; an incomplete tail stays in pending until more bytes
    // arrive.
    for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
        const std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        noteHead(head);
        if (!sendAll(upstream, inOriginForm(head))) return false;
    }
    return true;
}

// Passes bytes both ways until either side ends or the proxy stops. Through a tunnel they pass
// as they are; otherwise the client sends requests without bodies, starting with pending.
void relay(SSL* client, int clientFd, int upstream, bool tunnel, const std::atomic<bool>& stopping,
           const std::function<void(const std::string&)>& noteHead, std::string pending) {
    if (!tunnel && !passRequests(pending, upstream, noteHead)) return;
    char buffer[16 * 1024];
    while (!stopping) {
        pollfd entries[] = {{.fd = clientFd, .events = POLLIN, .revents = 0},
                            {.fd = upstream, .events = POLLIN, .revents = 0}};
        // Bytes already decrypted inside the SSL object do not make the socket readable, so they
        // are checked first; otherwise poll could wait on data already received.
        const bool buffered = SSL_pending(client) > 0;
        if (!buffered && ::poll(entries, 2, kStopCheckMilliseconds) <= 0) continue;
        if (buffered || entries[0].revents != 0) {
            const int got = SSL_read(client, buffer, sizeof buffer);
            if (got <= 0) {
                // SSL_ERROR_WANT_READ sends the loop back to polling; any other failure or a close
                // by the client ends the relay.
                if (SSL_get_error(client, got) == SSL_ERROR_WANT_READ) continue;
                return;
            }
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            if (tunnel && !sendAll(upstream, bytes)) return;
            if (!tunnel) {
                pending.append(bytes);
                if (!passRequests(pending, upstream, noteHead)) return;
            }
        }
        if (entries[1].revents != 0) {
            const ssize_t got = ::recv(upstream, buffer, sizeof buffer, 0);
            if (got <= 0 || !writeAll(client, {buffer, static_cast<std::size_t>(got)})) return;
        }
    }
}

}  // namespace

TlsProxy::TlsProxy(const TlsCredentials& tls) : tls_(serverTlsContext(tls)) {
    if (::listen(socket_.fd(), 16) != 0) throw std::runtime_error("proxy: cannot listen");
    acceptor_ = std::thread([this] { acceptConnections(); });
}

TlsProxy::~TlsProxy() {
    // The acceptor is joined before open_ is walked, so no connection can be added while
    // descriptors are being shut down.
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // shutdown rather than close wakes threads blocked in poll, SSL_read or recv on these
        // descriptors, while each thread still closes its own in serve.
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& connection : connections_) connection.join();
}

std::string TlsProxy::url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port());
}

std::vector<std::string> TlsProxy::requestHeads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void TlsProxy::acceptConnections() {
    while (!stopping_) {
        pollfd entry{.fd = socket_.fd(), .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, kStopCheckMilliseconds) <= 0) continue;
        const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        setTimeouts(fd);
        // The descriptor enters open_ under the same lock that starts its thread, so the
        // destructor sees every connection it must shut down.
        std::lock_guard lock(mutex_);
        open_.insert(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void TlsProxy::serve(int client) {
    int upstream = -1;
    const SslConnection ssl(SSL_new(tls_.get()));
    if (ssl && SSL_set_fd(ssl.get(), client) == 1 && SSL_accept(ssl.get()) == 1) {
        std::string head;
        char buffer[4096];
        // Reads until the first head is complete; bytes after the blank line stay in head and are
        // forwarded later.
        while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
            const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t end = head.find("\r\n\r\n");
        const auto noteHead = [this](const std::string& asked) {
            std::lock_guard lock(mutex_);
            heads_.push_back(asked);
        };
        if (end != std::string::npos) {
            const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
            const std::size_t space = line.find(' ');
            const std::string_view method = line.substr(0, space);
            const std::string_view rest = line.substr(space + 1);
            const std::string_view target = rest.substr(0, rest.find(' '));
            // Only a loopback target is contacted; any other target, or a connect that fails,
            // leaves upstream at -1 and gets a 403.
            const std::optional<int> port = loopbackPort(target);
            if (port) upstream = connectTo(*port);
            if (upstream >= 0) {
                std::lock_guard lock(mutex_);
                open_.insert(upstream);
            }
            if (upstream < 0) {
                noteHead(head.substr(0, end + 4));
                writeAll(ssl.get(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            } else if (method == "CONNECT") {
                noteHead(head.substr(0, end + 4));
                if (writeAll(ssl.get(), "HTTP/1.1 200 Connection established\r\n\r\n") &&
                    sendAll(upstream, std::string_view(head).substr(end + 4))) {
                    relay(ssl.get(), client, upstream, true, stopping_, noteHead, {});
                }
            } else {
                // The whole buffered text starts pending, so relay rewrites and notes the first
                // head the same way as later ones.
                relay(ssl.get(), client, upstream, false, stopping_, noteHead, head);
            }
        }
    }
    std::lock_guard lock(mutex_);
    // Each descriptor is removed from open_ and closed under the lock, so open_ never holds one
    // that has already been closed.
    for (const int fd : {client, upstream}) {
        if (fd < 0) continue;
        open_.erase(fd);
        ::close(fd);
    }
}

}  // namespace zanbo::test
