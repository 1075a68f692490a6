#pragma once

#include <string>
#include <string_view>

namespace zanbo::test {

// A TCP socket bound to 127.0.0.1 with a port of the system's choosing, kept until
// destruction. Until something listens on it, the port refuses connections, and no other
// server can take it meanwhile.
class BoundSocket {
public:
    BoundSocket();
    ~BoundSocket();
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    int fd_;
    int port_ = 0;
};

// A port that refuses connections for as long as it lives: bound, never listening.
using ClosedPort = BoundSocket;

}  // namespace zanbo::test
