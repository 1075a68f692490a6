#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bound_socket.h"
#include "support/openssl_handles.h"
#include "support/test_certificates.h"

namespace zanbo::test {

// An https proxy on 127.0.0.1 for tests: the client speaks TLS to it with the given certificate,
// then either asks for a CONNECT tunnel to a port of 127.0.0.1 (or localhost), or sends a plain
// request for an absolute http address there, which goes on to that port with whatever follows
// on the connection. Addresses elsewhere get a 403. It keeps the head of each request made of
// the proxy itself.
class TlsProxy {
public:
    explicit TlsProxy(const TlsCredentials& tls);
    ~TlsProxy();
    TlsProxy(const TlsProxy&) = delete;
    TlsProxy& operator=(const TlsProxy&) = delete;

    int port() const { return socket_.port(); }
    // "https://<host>:<port>", as a proxy variable names it: the host is 127.0.0.1, by its
    // address or another name of it.
    std::string url(const std::string& host = "127.0.0.1") const;
    std::vector<std::string> requestHeads() const;

private:
    void acceptConnections();
    void serve(int client);

    BoundSocket socket_;
    SslContext tls_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    // Open client and upstream sockets, shut down at destruction to end their waits.
    std::set<int> open_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace zanbo::test
