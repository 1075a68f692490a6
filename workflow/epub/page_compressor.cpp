/*
 * Builds and deflates pages on worker threads ahead of a single consumer: at most four threads,
 * and no more than there are pages. Workers claim indices in order through nextToMake_ and stay
 * within window_ pages of current_, the index the consumer last asked for. Results go into made_
 * keyed by index, with nothing for a page that failed. page() advances current_, drops earlier
 * results and waits for its page. stop ends and joins the workers; both the destructor and a
 * failed constructor call it.
 */
#include "workflow/epub/page_compressor.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

namespace zanbo {
namespace {

// zlib's fastest level: a book comes out a little larger than at the default level, in far less
// time.
constexpr int kDeflateLevel = 1;

struct DeflateEnd {
    void operator()(z_stream* stream) const {
        deflateEnd(stream);
        delete stream;
    }
};

std::optional<CompressedPage> deflatePage(const std::string& contents) {
    // Sizes are passed to zlib as uInt, and deflateBound adds to the size, so larger pages are
    // refused.
    if (contents.size() > UINT_MAX / 2) return std::nullopt;
    auto* opened = new z_stream{};
    // Raw deflate data, as a zip entry holds it.
    if (deflateInit2(opened, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        delete opened;
        return std::nullopt;
    }
    const std::unique_ptr<z_stream, DeflateEnd> stream(opened);
    CompressedPage page;
    page.size = contents.size();
    // The CRC-32 and the size are taken from the uncompressed bytes.
    page.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(contents.data()),
                                                static_cast<uInt>(contents.size())));
    // deflateBound sizes the buffer so that a single Z_FINISH call can finish the stream.
    page.deflated.resize(deflateBound(stream.get(), static_cast<uLong>(contents.size())));
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
    stream->avail_in = static_cast<uInt>(contents.size());
    stream->next_out = reinterpret_cast<Bytef*>(page.deflated.data());
    stream->avail_out = static_cast<uInt>(page.deflated.size());
    if (deflate(stream.get(), Z_FINISH) != Z_STREAM_END) return std::nullopt;
    // Shrinks the buffer to the bytes actually produced.
    page.deflated.resize(stream->total_out);
    return page;
}

}  // namespace

PageCompressor::PageCompressor(std::size_t count, PageMaker maker)
    : count_(count), maker_(std::move(maker)), window_(64) {
    // hardware_concurrency may return 0, so the clamp keeps at least one thread.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    try {
        for (unsigned i = 0; i < threads && i < count_; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (...) {
        // No destructor runs for a constructor that throws: the threads started must end here.
        stop();
        throw;
    }
}

PageCompressor::~PageCompressor() {
    stop();
}

void PageCompressor::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void PageCompressor::work() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(mutex_);
            // Only a few pages ahead of the writer, so memory stays a few pages' worth.
            changed_.wait(lock, [this] {
                // For example, with current_ at 0 and a window of 64, pages 0 to 63 may be made
                // before the consumer moves on.
                return stopping_ || nextToMake_ >= count_ || nextToMake_ < current_ + window_;
            });
            if (stopping_ || nextToMake_ >= count_) return;
            index = nextToMake_++;
        }
        std::optional<CompressedPage> page;
        try {
            // An exception from the maker leaves the page empty. It is still stored, so page()
            // wakes and returns nullptr.
            page = deflatePage(maker_(index));
        } catch (const std::exception&) {
            page.reset();
        }
        {
            const std::lock_guard lock(mutex_);
            made_[index] = std::move(page);
        }
        changed_.notify_all();
    }
}

const CompressedPage* PageCompressor::page(std::size_t index) {
    std::unique_lock lock(mutex_);
    // Earlier indices have already been erased, so asking for one again gives nullptr.
    if (index < current_ || index >= count_) return nullptr;
    if (index > current_) {
        // Drops results before index, which frees their memory and lets workers move past the old
        // window.
        made_.erase(made_.begin(), made_.lower_bound(index));
        current_ = index;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return made_.contains(index); });
    const auto found = made_.find(index);
    // nullptr for a page whose making or deflating failed.
    return found->second ? &*found->second : nullptr;
}

}  // namespace zanbo
