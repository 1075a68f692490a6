#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zanbo {

// A book's text file written a chapter at a time into fd (as replaceFile hands it over), so a
// long book is never held whole: three line breaks, the title, three more, then the text. The
// bytes go as given, GBK or UTF-8 alike.
class BookTextStream {
public:
    explicit BookTextStream(int fd) : fd_(fd) {}
    // False once a write has failed.
    bool add(std::string_view title, std::string_view text);
    bool finish();

private:
    bool flush();

    int fd_;
    std::string buffer_;
    off_t written_ = 0;
    bool failed_ = false;
};

}  // namespace zanbo
