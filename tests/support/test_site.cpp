#include "support/test_site.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/scoped_environment.h"
#include "support/site_connection.h"

namespace zanbo::test {
namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr std::size_t kConnectionThreads = 16;
constexpr std::size_t kMaxRequestsPerConnection = 100'000;
constexpr std::chrono::milliseconds kKeepAlive{5000};
// A stalled answer gives up by itself after this, should the site never stop.
constexpr std::chrono::seconds kLongestStall{60};

// The request head of the request that this connection thread is answering.
thread_local const std::string* currentRequestHead = nullptr;

// Compares each character lowercased against a lowercase name, so "Content-Type" and
// "CONTENT-TYPE" both match; names of another length fail at once.
bool isContentType(std::string_view name) {
    constexpr std::string_view kName = "content-type";
    return name.size() == kName.size() &&
           std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// httplib adds a Content-Type of its own unless given one.
std::string contentTypeOf(const Page& page) {
    for (const auto& [name, value] : page.headers) {
        if (isContentType(name)) return value;
    }
    // With no Content-Type line the sentinel is given to httplib as the content type, and
    // SiteConnection then drops the header line that carries it.
    return kOmittedHeaderValue;
}

// Clients in the test talk to the site directly, whatever proxy the caller's environment names.
// Shared by every live site, so the variables come back only when the last one stops, in
// whatever order sites stop.
std::shared_ptr<WithoutProxies> clearedProxies() {
    static std::mutex mutex;
    static std::weak_ptr<WithoutProxies> current;
    std::lock_guard lock(mutex);
    // The weak pointer lets the variables come back once the last site drops its shared pointer; a
    // site started after that clears them afresh.
    std::shared_ptr<WithoutProxies> cleared = current.lock();
    if (!cleared) {
        cleared = std::make_shared<WithoutProxies>();
        current = cleared;
    }
    return cleared;
}

}  // namespace

struct TestSite::Impl {
    class Server final : public httplib::Server {
    public:
        explicit Server(Impl& site) : site_(site) {
            // A connection holds one pool thread for its whole keep-alive life, so at most 16
            // connections are served at the same time.
            new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
            Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
                site_.answer(request, response);
            });
        }

    private:
        bool process_and_close_socket(socket_t socket) override {
            ++site_.connections;
            SiteConnection connection(socket, site_.tls.get());
            if (!connection.open()) return false;
            const auto stopping = [this] { return site_.isStopping(); };
            for (std::size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
                if (!connection.awaitRequest(kKeepAlive, stopping)) break;
                std::string head;
                bool closed = false;
                // Passing true on the last allowed request makes httplib answer it as the
                // connection's final one.
                const bool answered =
                    process_request(connection, served + 1 == kMaxRequestsPerConnection, closed,
                                    [&](httplib::Request& request) {
                                        // Bodies go out exactly as a page gives them, never
                                        // compressed here.
                                        request.headers.erase("Accept-Encoding");
                                        // Taken in the setup callback, after httplib has read this
                                        // request's head and before the handler runs, so answer
                                        // sees the head of this very request.
                                        head = connection.takeRequestHead();
                                        site_.record(head);
                                        currentRequestHead = &head;
                                    });
                // Cleared so the pointer never outlives head, which goes out of scope at the end
                // of this iteration.
                currentRequestHead = nullptr;
                if (!answered || closed) break;
            }
            return true;
        }

        Impl& site_;
    };

    explicit Impl(const TlsCredentials* credentials)
        : tls(credentials ? serverTlsContext(*credentials) : nullptr), server(*this) {
        // Binding here, before the listener starts, makes port known by the time the constructor
        // returns.
        port = server.bind_to_any_port(kHost);
        if (port <= 0) throw std::runtime_error("test site: cannot bind");
        listener = std::thread([this] {
            // The connection threads start from here and inherit this: a peer that has gone
            // must not end the process with SIGPIPE.
            sigset_t sigpipe;
            sigemptyset(&sigpipe);
            sigaddset(&sigpipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
            server.listen_after_bind();
        });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        stopped.notify_all();
        // stopping is set and waiters woken first, so delayed and stalled answers return at once
        // rather than holding their connection threads while the server stops.
        server.stop();
        listener.join();
    }

    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits for duration; false when the site stops first.
    bool pause(std::chrono::milliseconds duration) const {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns true when stopping turned true, so pause reports false
        // exactly when the site stopped before duration elapsed.
        return !stopped.wait_for(lock, duration, [this] { return stopping; });
    }

    void record(const std::string& head) {
        std::lock_guard lock(mutex);
        heads.push_back(head);
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        Responder respond;
        {
            std::lock_guard lock(mutex);
            const auto route = routes.find(request.path);
            // The Responder is copied out so it runs outside the mutex and may block without
            // holding up serve, record or other answers.
            if (route != routes.end()) respond = route->second;
        }
        if (!respond) {
            response.status = 404;
            return;
        }
        const Page page = respond(currentRequestHead ? *currentRequestHead : std::string());
        // If the site stops during the delay, answer returns without filling in the response.
        if (page.delay.count() > 0 && !pause(page.delay)) return;
        response.status = page.status;
        const std::string contentType = contentTypeOf(page);
        for (const auto& [name, value] : page.headers) {
            if (!isContentType(name)) response.headers.emplace(name, value);
        }
        if (page.stallAfter || page.cutAfter) {
            const bool stalls = page.stallAfter.has_value();
            // stallAfter wins when both are set; for a 10-byte body with cutAfter 4,
            // Content-Length says 10 but only the first 4 bytes are written before the provider
            // fails.
            const std::string sent =
                page.body.substr(0, stalls ? *page.stallAfter : *page.cutAfter);
            response.set_content_provider(
                page.body.size(), contentType,
                [this, sent, stalls](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0 && !sent.empty()) sink.write(sent.data(), sent.size());
                    // A stall holds its connection thread until the site stops or kLongestStall
                    // passes.
                    if (stalls) pause(kLongestStall);
                    // The provider's failure ends the connection.
                    return false;
                });
        } else if (page.chunked) {
            response.set_chunked_content_provider(
                contentType, [body = page.body](std::size_t, httplib::DataSink& sink) {
                    if (!body.empty()) sink.write(body.data(), body.size());
                    sink.done();
                    return true;
                });
        } else {
            response.set_content(page.body, contentType);
        }
    }

    // Declared first, so the proxy variables are cleared before the server starts and restored
    // only after every other member is destroyed.
    const std::shared_ptr<WithoutProxies> withoutProxies = clearedProxies();
    mutable std::mutex mutex;
    mutable std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Responder> routes;
    std::vector<std::string> heads;
    std::atomic<int> connections{0};
    // Declared before server, so the context outlives every SiteConnection that borrows its raw
    // pointer.
    SslContext tls;
    Server server;
    std::thread listener;
    int port = 0;
};

TestSite::TestSite() : impl_(std::make_unique<Impl>(nullptr)) {}

TestSite::TestSite(const TlsCredentials& tls) : impl_(std::make_unique<Impl>(&tls)) {}

TestSite::~TestSite() = default;

int TestSite::port() const {
    return impl_->port;
}

std::string TestSite::url(std::string_view path) const {
    return std::string(impl_->tls ? "https://" : "http://") + kHost + ":" +
           std::to_string(impl_->port) + std::string(path);
}

void TestSite::serve(const std::string& path, Page page) {
    serve(path, [page = std::move(page)](const std::string&) { return page; });
}

void TestSite::serve(const std::string& path, Responder respond) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(respond);
}

std::vector<std::string> TestSite::requestHeads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heads;
}

int TestSite::acceptedConnections() const {
    return impl_->connections;
}

}  // namespace zanbo::test
