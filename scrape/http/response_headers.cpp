/*
 * Keeps response header fields as an ordered list of name and value pairs whose names match in any
 * ASCII letter case. parse builds the list from a raw header block, joining repeated fields; find,
 * value, set and remove work on it; serialize writes it back as CRLF-terminated lines that parse
 * can read again.
 */
#include "http/response_headers.h"

#include <algorithm>

#include "text/ascii.h"

namespace zanbo {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

std::string withoutLineBreaks(std::string_view text) {
    std::string clean(text);
    std::erase_if(clean, isLineBreak);
    return clean;
}

}  // namespace

// The first matching field wins; neither parse nor set ever adds a second field with the same
// name.
std::optional<std::string> ResponseHeaders::find(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (sameName(fieldName, name)) return value;
    }
    return std::nullopt;
}

// An absent field and an empty one both give the empty string.
std::string ResponseHeaders::value(std::string_view name) const {
    return find(name).value_or(std::string());
}

void ResponseHeaders::set(std::string_view name, std::string value) {
    for (auto& [fieldName, fieldValue] : fields_) {
        if (sameName(fieldName, name)) {
            fieldValue = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::string(name), std::move(value));
}

void ResponseHeaders::remove(std::string_view name) {
    // Removes every field with the name, not just the first.
    std::erase_if(fields_, [name](const auto& field) { return sameName(field.first, name); });
}

std::string ResponseHeaders::serialize() const {
    std::string block;
    for (const auto& [name, value] : fields_) {
        std::string cleanName = withoutLineBreaks(name);
        // Line breaks and colons are dropped so that a name or value cannot split the line or
        // shift the name's end; a name left empty is skipped along with its value.
        std::erase(cleanName, ':');
        if (cleanName.empty()) continue;
        block += cleanName + ": " + withoutLineBreaks(value) + "\r\n";
    }
    return block;
}

ResponseHeaders ResponseHeaders::parse(std::string_view block) {
    ResponseHeaders headers;
    while (!block.empty()) {
        const std::size_t end = block.find_first_of("\r\n");
        const std::string_view line = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end);
        while (!block.empty() && isLineBreak(block.front())) block.remove_prefix(1);
        const std::size_t colon = line.find(':');
        // Lines without a colon, or starting with one, are dropped; the name is kept untrimmed.
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string value(trimmed(line.substr(colon + 1), isBlankOrTab));
        // Example: "Vary: Accept" then "Vary: Referer" store "Accept, Referer" under the first
        // spelling; an empty repeat adds nothing, and a repeat after an empty first value replaces
        // it.
        if (const auto earlier = headers.find(name)) {
            if (!value.empty())
                headers.set(name, earlier->empty() ? value : *earlier + ", " + value);
        } else {
            headers.fields_.emplace_back(std::string(name), value);
        }
    }
    return headers;
}

}  // namespace zanbo
