#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbo {

// Hostile servers can send a small body that inflates without end; output stops here.
inline constexpr std::size_t kMaxDecodedBytes = std::size_t{64} << 20;

// Reads body as a sequence of gzip members and returns their inflated data joined. A body that
// does not begin with 1F 8B comes back unchanged; bytes after a member that do not begin
// another member are appended unchanged. A data error (bad header, bad deflate data, wrong
// CRC-32, a body that ends inside a member) ends reading and keeps what was inflated so far,
// and so does reaching outputLimit.
std::string readGzipMembers(std::string_view body, std::size_t outputLimit = kMaxDecodedBytes);

}  // namespace zanbo
