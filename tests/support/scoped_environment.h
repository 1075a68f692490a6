#pragma once

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zanbo::test {

// Sets (or, with a null value, removes) an environment variable for its lifetime.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// libcurl takes its proxy from these; the machine's own must not send test traffic elsewhere.
// HTTP_PROXY is cleared too: libcurl ignores it, but other clients and later versions may not.
class WithoutProxies {
public:
    WithoutProxies() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            cleared_.push_back(std::make_unique<ScopedEnvironment>(name, nullptr));
        }
    }

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> cleared_;
};

}  // namespace zanbo::test
