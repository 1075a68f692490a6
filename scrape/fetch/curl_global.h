#pragma once

namespace zanbo {

// libcurl's global set-up. A program makes one before any thread starts and keeps it until
// everything that fetches has gone; each fetch session holds one more, which libcurl counts.
class CurlGlobal {
public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace zanbo
