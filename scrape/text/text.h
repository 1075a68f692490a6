#pragma once

#include <string>
#include <vector>

namespace zanbo {

// A Text holds GBK (code page 936) bytes; an absent text and an empty one are the same.
using Text = std::string;
using TextList = std::vector<Text>;

// Positions inside a Text count bytes from 1; a search that finds nothing gives this.
inline constexpr int kNotFound = -1;

// A byte of 0x80 or above begins a two-byte character and takes the next byte along.
inline bool isLeadByte(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

}  // namespace zanbo
