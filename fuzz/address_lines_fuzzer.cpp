// The address list that zanbo-cli add reads from standard input: every address is a trimmed,
// non-empty line of the input that is no comment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/shelf_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t searchFrom = 0;
    for (const std::string& address : zanbo::addressLines(input)) {
        if (address.empty() || address.front() == '#') std::abort();
        if (address.find('\n') != std::string::npos) std::abort();
        const char first = address.front(), last = address.back();
        if (first == ' ' || first == '\t' || first == '\r') std::abort();
        if (last == ' ' || last == '\t' || last == '\r') std::abort();
        // In the input's order.
        const std::size_t at = input.find(address, searchFrom);
        if (at == std::string_view::npos) std::abort();
        searchFrom = at + address.size();
    }
    return 0;
}
