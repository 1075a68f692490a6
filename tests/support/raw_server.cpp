/*
 * Runs a listening socket with one acceptor thread, which polls in 50 ms slices and starts a
 * thread for each accepted connection. Each of those threads runs the shared behaviour on a
 * Connection and then closes the descriptor. Every wait in Connection and in the acceptor checks
 * the same stopping_ flag, so setting it in the destructor ends them all. The destructor joins the
 * acceptor before the connection threads, so no thread is added while they are being joined.
 */
#include "support/raw_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zanbo::test {

using namespace std::chrono_literals;

bool Connection::readRequestHead() {
    std::string head;
    // Bytes past the blank line stay in this local string and are dropped, so each call starts
    // reading afresh.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!awaitEvent(POLLIN)) return false;
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!awaitEvent(POLLOUT)) return false;
        // MSG_NOSIGNAL makes a closed peer give an error rather than SIGPIPE; a partial send
        // leaves the rest for the next pass.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool Connection::pause(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (stopping_) return false;
        std::this_thread::sleep_for(10ms);
    }
    return !stopping_;
}

void Connection::stall() {
    while (pause(100ms)) {
    }
}

void Connection::reset() {
    // A zero linger time makes the close that follows the behaviour send a reset and drop any
    // unsent data.
    const linger abort{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

bool Connection::awaitEvent(short events) {
    while (!stopping_) {
        pollfd entry{.fd = fd_, .events = events, .revents = 0};
        // Hangup and error also make poll return above zero; the recv or send that follows finds
        // out which it was.
        const int ready = ::poll(&entry, 1, 50);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

RawServer::RawServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    if (::listen(socket_.fd(), 16) != 0) throw std::runtime_error("cannot listen");
    acceptor_ = std::thread([this] { acceptConnections(); });
}

RawServer::~RawServer() {
    stopping_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& connection : connections_) connection.join();
}

void RawServer::acceptConnections() {
    while (!stopping_) {
        pollfd entry{.fd = socket_.fd(), .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            Connection connection(fd, stopping_);
            behaviour_(connection);
            ::close(fd);
        });
    }
}

Behaviour answerEach(std::string response) {
    return [response](Connection& connection) {
        while (connection.readRequestHead() && connection.send(response)) {
        }
    };
}

Behaviour streamBody(std::string head, std::size_t total, std::string piece) {
    return [=](Connection& connection) {
        if (!connection.readRequestHead() || !connection.send(head)) return;
        // The last piece is cut to what remains: a total of 10 with a 4-byte piece sends 4, 4 and
        // 2 bytes.
        for (std::size_t sent = 0; sent < total; sent += piece.size()) {
            if (!connection.send(std::string_view(piece).substr(0, total - sent))) return;
        }
    };
}

}  // namespace zanbo::test
