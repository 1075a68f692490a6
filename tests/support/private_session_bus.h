#pragma once

#include <sys/types.h>

#include <string>

namespace zanbo::test {

// A session bus of the test's own: dbus-daemon --session, started at construction and ended
// at destruction, so that nothing a test sends reaches the desktop's bus.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Its address, for DBUS_SESSION_BUS_ADDRESS; empty when it did not start.
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace zanbo::test
