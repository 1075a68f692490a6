#include "workflow/book_text_stream.h"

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
    buffer_.clear();
    return !failed_;
}

bool BookTextStream::finish() {
    return flush();
}

}  // namespace zanbo
