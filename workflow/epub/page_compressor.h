#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zanbo {

// Makes the contents of page number index.
using PageMaker = std::function<std::string(std::size_t index)>;

// A page ready for the zip container: raw deflate data with its size and CRC-32.
struct CompressedPage {
    std::string deflated;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// Makes and deflates pages 0 to count - 1 on worker threads, a few ahead of the one asked for,
// so the processor's cores share the work while the archive is written in page order.
class PageCompressor {
public:
    PageCompressor(std::size_t count, PageMaker maker);
    ~PageCompressor();
    PageCompressor(const PageCompressor&) = delete;
    PageCompressor& operator=(const PageCompressor&) = delete;

    // Waits for that page; it stays valid until a later page is asked for. Null when it could
    // not be made. Pages are asked for in order; an earlier one is no longer there.
    const CompressedPage* page(std::size_t index);

private:
    void work();
    void stop();

    const std::size_t count_;
    const PageMaker maker_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t nextToMake_ = 0;
    std::size_t current_ = 0;
    bool stopping_ = false;
    // Pages made and not yet passed; a failed page is there without a value.
    std::map<std::size_t, std::optional<CompressedPage>> made_;
    std::vector<std::thread> workers_;
};

}  // namespace zanbo
