#include "workflow/book_text_stream.h"

#include <fcntl.h>

#include <cstddef>

#include "workflow/book_file.h"

namespace zanbo {
namespace {

constexpr std::string_view kBreaks = "\r\n\r\n\r\n";
// Large enough that writes cost little beside the copying, small enough to stay in cache.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;

}  // namespace

bool BookTextStream::add(std::string_view title, std::string_view text) {
    buffer_.append(kBreaks).append(title).append(kBreaks);
    if (buffer_.size() + text.size() > kStreamBuffer && !flush()) return false;
    if (text.size() >= kStreamBuffer) {
        failed_ = failed_ || !writeAll(fd_, text);
    } else {
        buffer_.append(text);
    }
    return !failed_;
}

bool BookTextStream::flush() {
    failed_ = failed_ || !writeAll(fd_, buffer_);
    // The disk starts on what is written while the rest is still being made, so that the
    // sync that ends the writing has less left to wait for.
    if (!failed_) {
        ::sync_file_range(fd_, written_, static_cast<off_t>(buffer_.size()), SYNC_FILE_RANGE_WRITE);
    }
    written_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
    return !failed_;
}

bool BookTextStream::finish() {
    return flush();
}

}  // namespace zanbo
