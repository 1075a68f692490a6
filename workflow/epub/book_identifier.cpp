/*
 * Builds a repeatable "urn:uuid:" identifier for a book. It hashes the fixed namespace bytes
 * followed by the URL's bytes with SHA-1, then writes the first 16 digest bytes as a version-5
 * UUID in lowercase hex.
 */
#include "workflow/epub/book_identifier.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zanbo {
namespace {

// RFC 4122's namespace for names that are URLs: 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
constexpr std::array<std::uint8_t, 16> kUrlNamespace = {
    0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string bookIdentifier(std::string_view utf8BookUrl) {
    std::vector<unsigned char> name(kUrlNamespace.begin(), kUrlNamespace.end());
    name.insert(name.end(), utf8BookUrl.begin(), utf8BookUrl.end());
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(name.data(), name.size(), digest);
    // The high nibble of byte 6 becomes 5, the version. The top two bits of byte 8 become 10, the
    // variant. All other bits stay as hashed.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string identifier = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 hex
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) identifier += '-';
        identifier += kHex[digest[i] >> 4];
        identifier += kHex[digest[i] & 0x0F];
    }
    return identifier;
}

}  // namespace zanbo
