#include "fetch/cookie_file.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace zanbo {
namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";
constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kExpiryField = 4;
constexpr std::size_t kNameField = 5;
// A cookie file this large is not ours; reading it would only cost memory.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{4} << 20;

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

bool holdsPersistentCookie(std::string_view line, std::time_t now) {
    if (line.starts_with(kHttpOnlyPrefix)) {
        line.remove_prefix(sizeof kHttpOnlyPrefix - 1);
    } else if (line.starts_with('#')) {
        return false;
    }
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    }
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() != kFieldCount || fields[0].empty() || fields[kNameField].empty()) {
        return false;
    }
    const std::string_view expiry = fields[kExpiryField];
    std::int64_t expires = 0;
    const auto [end, error] =
        std::from_chars(expiry.data(), expiry.data() + expiry.size(), expires);
    return error == std::errc() && end == expiry.data() + expiry.size() && expires > now;
}

}  // namespace

std::vector<std::string> persistentCookieLines(const std::vector<std::string>& lines,
                                               std::time_t now) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (holdsPersistentCookie(line, now)) kept.push_back(line);
    }
    return kept;
}

std::vector<std::string> readCookieFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxFileBytes) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    if (in.bad()) return {};
    return persistentCookieLines(lines, std::time(nullptr));
}

bool writeCookieFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    const std::vector<std::string> kept = persistentCookieLines(lines, std::time(nullptr));
    std::error_code error;
    if (kept.empty() && !std::filesystem::exists(file, error)) return true;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;

    std::filesystem::path temporary = file;
    temporary += "." + std::to_string(getpid()) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    bool written = out.is_open();
    if (written) {
        // Cookies are credentials: only the user may read them.
        std::filesystem::permissions(
            temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            error);
        written = !error;
    }
    if (written) {
        out << "# Netscape HTTP Cookie File\n";
        for (const std::string& line : kept) out << line << '\n';
        out.close();
        written = !out.fail();
    }
    if (!written) {
        out.close();
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace zanbo
