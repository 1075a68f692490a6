#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/bound_socket.h"

namespace zanbo::test {

// One accepted connection, seen by a server's behaviour. Every wait gives up once the server
// stops, so no behaviour can hold a test up.
class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // Reads up to the blank line that ends a request head; false on end of input or stop.
    bool readRequestHead();
    // False once the peer has gone or the server stops.
    bool send(std::string_view bytes);
    // False when the server stopped meanwhile.
    bool pause(std::chrono::milliseconds duration);
    // Holds the connection open and silent until the server stops.
    void stall();
    // Closes with a reset instead of an orderly end.
    void reset();

private:
    bool awaitEvent(short events);

    int fd_;
    const std::atomic<bool>& stopping_;
};

using Behaviour = std::function<void(Connection&)>;

// A plain TCP server on 127.0.0.1 that runs behaviour on each connection it accepts, each on a
// thread of its own, and closes the connection when behaviour returns: for answers no HTTP
// library would send.
class RawServer {
public:
    explicit RawServer(Behaviour behaviour);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return socket_.port(); }
    std::string url(const std::string& path = "/") const { return socket_.url(path); }

private:
    void acceptConnections();

    BoundSocket socket_;
    Behaviour behaviour_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Answers every request on the connection with the same bytes.
Behaviour answerEach(std::string response);

// Sends head, then the body in pieces of up to 64 KiB from piece until total bytes went out
// or the peer stops reading.
Behaviour streamBody(std::string head, std::size_t total, std::string piece);

}  // namespace zanbo::test
