#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zanbo::test {

// A notification as the server received it.
struct ReceivedNotice {
    std::string appName;
    std::string summary;
    std::string body;
};

// A desktop notification server (org.freedesktop.Notifications: GetCapabilities,
// GetServerInformation, Notify, CloseNotification) on the bus at an address, served by GDBus
// on a thread of its own. It owns its name before the constructor returns, and records what it
// is sent.
class NotificationServer {
public:
    NotificationServer(std::string busAddress, std::vector<std::string> capabilities);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Whether it owns the name and answers.
    bool serving() const;
    std::vector<ReceivedNotice> notices() const;

    // The server's own, from its thread.
    struct Loop;
    void record(ReceivedNotice notice);
    const std::vector<std::string>& capabilities() const { return capabilities_; }

private:
    void serve();

    const std::string busAddress_;
    const std::vector<std::string> capabilities_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    bool starting_ = true;
    bool serving_ = false;
    Loop* loop_ = nullptr;
    std::vector<ReceivedNotice> notices_;
    std::thread thread_;
};

}  // namespace zanbo::test
