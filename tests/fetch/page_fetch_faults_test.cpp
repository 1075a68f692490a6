// The page fetch against servers that misbehave: each fault ends in bounded time and memory,
// with the empty Text or with what arrived before it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fetch/cookie_file.h"
#include "fetch/page_fetch.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::TestSite;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The one place that sets the time-outs of these tests: short, so a fault shows in seconds.
FetchOptions shortTimeouts(const std::filesystem::path& caBundle) {
    FetchOptions options;
    // A trickle of a byte a second must stay well inside the stall limit, even on a busy machine.
    options.connectTimeout = 2s;
    options.stallTimeout = 3s;
    options.waitIdleLimit = 6s;
    options.caBundlePath = caBundle;
    return options;
}

// A socket on 127.0.0.1 with a port of the system's choosing, kept until destruction.
class BoundSocket {
public:
    BoundSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot bind a test socket");
        }
        port_ = ntohs(address.sin_port);
    }
    ~BoundSocket() { ::close(fd_); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// One accepted connection, seen by a server's behaviour. Every wait gives up once the server
// stops, so no behaviour can hold a test up.
class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // Reads up to the blank line that ends a request head; false on end of input or stop.
    bool readRequestHead() {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!awaitEvent(POLLIN)) return false;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // False once the peer has gone or the server stops.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            if (!awaitEvent(POLLOUT)) return false;
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // False when the server stopped meanwhile.
    bool pause(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            if (stopping_) return false;
            std::this_thread::sleep_for(10ms);
        }
        return !stopping_;
    }

    // Holds the connection open and silent until the server stops.
    void stall() {
        while (pause(100ms)) {
        }
    }

    // Closes with a reset instead of an orderly end.
    void reset() {
        const linger abort{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

private:
    bool awaitEvent(short events) {
        while (!stopping_) {
            pollfd entry{.fd = fd_, .events = events, .revents = 0};
            const int ready = ::poll(&entry, 1, 50);
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
        return false;
    }

    int fd_;
    const std::atomic<bool>& stopping_;
};

using Behaviour = std::function<void(Connection&)>;

// A plain TCP server on 127.0.0.1 that runs behaviour on each connection it accepts, each on a
// thread of its own, and closes the connection when behaviour returns.
class RawServer {
public:
    explicit RawServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
        if (::listen(socket_.fd(), 16) != 0) throw std::runtime_error("cannot listen");
        acceptor_ = std::thread([this] { acceptConnections(); });
    }
    ~RawServer() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& connection : connections_) connection.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return socket_.port(); }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

private:
    void acceptConnections() {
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

    BoundSocket socket_;
    Behaviour behaviour_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Answers every request on the connection with the same bytes.
Behaviour answerEach(std::string response) {
    return [response](Connection& connection) {
        while (connection.readRequestHead() && connection.send(response)) {
        }
    };
}

// Sends head, then the body in pieces of up to 64 KiB from piece until total bytes went out
// or the peer stops reading.
Behaviour streamBody(std::string head, std::size_t total, std::string piece) {
    return [=](Connection& connection) {
        if (!connection.readRequestHead() || !connection.send(head)) return;
        for (std::size_t sent = 0; sent < total; sent += piece.size()) {
            if (!connection.send(std::string_view(piece).substr(0, total - sent))) return;
        }
    };
}

// A gzip member of size copies of byte, made a piece at a time so that the test itself never
// holds the inflated data.
std::string gzipOfRepeatedByte(char byte, std::size_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    const std::string piece(kMiB, byte);
    std::string out;
    char buffer[65536];
    for (std::size_t done = 0; done < size; done += piece.size()) {
        const bool last = done + piece.size() >= size;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(std::min(piece.size(), size - done));
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Resident memory's peak since start(), from the kernel's high-water
// mark; nullopt where the kernel cannot reset it.
class PeakMemory {
public:
    bool start() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        if (!clear) return false;
        base_ = residentKiB("VmHWM:");
        return base_ > 0;
    }
    std::size_t growthBytes() const { return (residentKiB("VmHWM:") - base_) * 1024; }

private:
    static std::size_t residentKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
        }
        return 0;
    }
    std::size_t base_ = 0;
};

// What a row's server hands the test: something to keep alive and the address to fetch.
struct Served {
    std::shared_ptr<void> server;
    std::string address;
};

template <typename Server>
Served serve(std::shared_ptr<Server> server, const std::string& path = "/") {
    const std::string address = server->url(path);
    return {std::move(server), address};
}

Served rawServer(Behaviour behaviour, const std::string& path = "/") {
    return serve(std::make_shared<RawServer>(std::move(behaviour)), path);
}

struct Expected {
    // The Text, or, for a large one, its size and the byte it is made of.
    Text text;
    std::size_t size = 0;
    char fill = 0;
};

struct FaultRow {
    const char* name;
    std::function<Served()> start;
    Expected expected;
    // Peak memory that the fetch may add, beyond its result; checked for the large bodies.
    std::size_t memoryBound = 0;
};

class PageFetchFaults : public ::testing::Test {
protected:
    PageFetchFaults() { std::ofstream(caFile()) << authority().certificatePem(); }

    static const test::TestCertificateAuthority& authority() {
        static const test::TestCertificateAuthority ca;
        return ca;
    }
    std::filesystem::path caFile() const { return directory_.path() / "ca.pem"; }
    std::filesystem::path cookieFile() const { return directory_.path() / "cookies.txt"; }

    static Served tlsSite(const test::TlsCredentials& credentials) {
        auto site = std::make_shared<TestSite>(credentials);
        site->serve("/", Page{.body = "secret page"});
        return serve(site);
    }

    void runRows(const std::vector<FaultRow>& rows) {
        for (const FaultRow& row : rows) {
            SCOPED_TRACE(row.name);
            const Served served = row.start();
            PeakMemory memory;
            const bool measured = row.memoryBound > 0 && memory.start();
            const auto begin = std::chrono::steady_clock::now();
            Text text;
            {
                FetchSession session(cookieFile(), shortTimeouts(caFile()));
                BlockingWaiter waiter;
                text = session.fetchPage(served.address, waiter).text;
            }
            const auto elapsed = std::chrono::steady_clock::now() - begin;
            // A guard against hanging, far above the time-outs, not a speed goal.
            EXPECT_LT(elapsed, 60s);
            if (row.expected.size > 0) {
                ASSERT_EQ(text.size(), row.expected.size);
                EXPECT_EQ(text.find_first_not_of(row.expected.fill), std::string::npos);
            } else {
                EXPECT_EQ(text, row.expected.text);
            }
            if (measured) {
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

std::string head(const std::string& statusAndHeaders) {
    return "HTTP/1.1 " + statusAndHeaders + "\r\n\r\n";
}

TEST_F(PageFetchFaults, ConnectionFaults) {
    runRows({
        {"refused",
         [] {
             auto closed = std::make_shared<BoundSocket>();
             return Served{closed, "http://127.0.0.1:" + std::to_string(closed->port()) + "/"};
         }},
        {"accepted but silent", [] { return rawServer([](Connection& c) { c.stall(); }); }},
        {"accepted, request read, nothing sent",
         [] {
             return rawServer([](Connection& c) {
                 if (c.readRequestHead()) c.stall();
             });
         }},
        {"closed before any answer",
         [] { return rawServer([](Connection& c) { c.readRequestHead(); }); }},
        {"reset mid-body",
         [] {
             return rawServer([](Connection& c) {
                 if (!c.readRequestHead()) return;
                 c.send(head("200 OK\r\nContent-Length: 1000") + "first part");
                 // Time for the client to read what was sent: a reset drops unread input.
                 c.pause(1s);
                 c.reset();
             });
         },
         {.text = "first part"}},
        {"headers, then a stall",
         [] {
             return rawServer([](Connection& c) {
                 if (c.readRequestHead() && c.send(head("200 OK\r\nContent-Length: 1000"))) {
                     c.stall();
                 }
             });
         }},
        {"part of the body, then a stall",
         [] {
             return rawServer([](Connection& c) {
                 if (c.readRequestHead() &&
                     c.send(head("200 OK\r\nContent-Length: 1000") + "what arrived")) {
                     c.stall();
                 }
             });
         },
         {.text = "what arrived"}},
        {"a trickle of one byte every half second that ends",
         [] {
             return rawServer([](Connection& c) {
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
                 while (c.pause(1s) && c.send("x")) {
                 }
             });
         }},
    });
}

TEST_F(PageFetchFaults, RedirectFaults) {
    const auto redirectTo = [](std::string location) {
        return answerEach(head("302 Found\r\nLocation: " + location + "\r\nContent-Length: 5") +
                          "moved");
    };
    runRows({
        {"redirect loop", [&] { return rawServer(redirectTo("/loop"), "/loop"); }},
        {"redirect loop through a query",
         [&] { return rawServer(redirectTo("/ping?again"), "/ping"); }},
        {"redirect to file://", [&] { return rawServer(redirectTo("file:///etc/passwd")); }},
        {"redirect to ftp://",
         [&] {
             auto ftp = std::make_shared<RawServer>([](Connection& c) {
                 if (c.send("220 ready\r\n")) c.readRequestHead();
             });
             auto server = std::make_shared<RawServer>(redirectTo(ftp->url("/")));
             const std::string address = server->url("/");
             return Served{std::make_shared<
                               std::pair<std::shared_ptr<RawServer>, std::shared_ptr<RawServer>>>(
                               ftp, server),
                           address};
         }},
    });
}

TEST_F(PageFetchFaults, OversizedBodies) {
    const std::size_t cap = FetchOptions{}.maxBodyBytes;
    ASSERT_EQ(cap, 64 * kMiB);
    const std::string bomb = gzipOfRepeatedByte('a', 200 * kMiB);
    ASSERT_LT(bomb.size(), kMiB);
    runRows({
        {"a 200 MiB body",
         [] {
             return rawServer(streamBody(head("200 OK\r\nContent-Length: 209715200"), 200 * kMiB,
                                         std::string(64 * 1024, 'x')));
         },
         {.size = cap, .fill = 'x'},
         160 * kMiB},
        {"a gzip bomb",
         [&] {
             return rawServer(
                 streamBody(head("200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(bomb.size())),
                            bomb.size(), bomb));
         },
         {.size = cap, .fill = 'a'},
         160 * kMiB},
        {"an endless chunked body",
         [] {
             const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
             return rawServer(streamBody(head("200 OK\r\nTransfer-Encoding: chunked"),
                                         std::numeric_limits<std::size_t>::max(), chunk));
         },
         {.size = cap, .fill = 'c'},
         160 * kMiB},
    });
}

TEST_F(PageFetchFaults, MalformedResponses) {
    const auto cookies = [](int count) {
        std::string lines;
        for (int k = 0; k < count; ++k) {
            lines += "Set-Cookie: c" + std::to_string(k) + "=v; Max-Age=86400\r\n";
        }
        return lines;
    };
    runRows({
        {"malformed chunk size after a good chunk",
         [] {
             return rawServer(answerEach(head("200 OK\r\nTransfer-Encoding: chunked") +
                                         "5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n"));
         },
         {.text = "hello"}},
        {"chunked body cut short",
         [] {
             return rawServer([](Connection& c) {
                 if (c.readRequestHead()) {
                     c.send(head("200 OK\r\nTransfer-Encoding: chunked") +
                            "5\r\nhello\r\n100\r\nab");
                 }
             });
         },
         {.text = "helloab"}},
        {"a 1 MB header line",
         [] {
             return rawServer(answerEach(
                 head("200 OK\r\nX-Long: " + std::string(kMiB, 'h') + "\r\nContent-Length: 4") +
                 "body"));
         }},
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
         }},
        {"a garbage status line", [] { return rawServer(answerEach("GARBAGE\r\n\r\nnot http")); }},
        {"a status line without a version",
         [] { return rawServer(answerEach("200 OK\r\n\r\nx")); }},
        {"no blank line after the headers, then the end",
         [] {
             return rawServer([](Connection& c) {
                 if (c.readRequestHead()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n");
             });
         }},
    });
    // Whatever the cookie flood left behind is a file the next run can read.
    EXPECT_LT(std::filesystem::file_size(cookieFile()), 4 * kMiB);
    EXPECT_LE(readCookieFile(cookieFile()).size(), 1000u);
}

TEST_F(PageFetchFaults, CertificateFaults) {
    const test::Validity expired{.from = -48h, .until = -24h};
    runRows({
        {"certificate from no trusted authority",
         [] { return tlsSite(test::selfSignedCredentials("127.0.0.1")); }},
        {"trusted certificate for another host",
         [] { return tlsSite(authority().issue("another.example")); },
         {.text = "secret page"}},
        {"trusted certificate that has expired",
         [&] { return tlsSite(authority().issue("127.0.0.1", expired)); },
         {.text = "secret page"}},
        {"trusted certificate for another host, expired",
         [&] { return tlsSite(authority().issue("another.example", expired)); },
         {.text = "secret page"}},
    });
}

}  // namespace
}  // namespace zanbo
