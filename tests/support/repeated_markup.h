#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbo::test {

// piece, count times over.
inline std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// before + i + after for i from 0 to count - 1: tags or attributes that each differ.
inline std::string numbered(std::string_view before, std::string_view after, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out.append(before).append(std::to_string(i)).append(after);
    }
    return out;
}

}  // namespace zanbo::test
