#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zanbo {

// The header fields of a response that the fetch and its cache look at, as name and value.
// Names compare without regard to letter case; a field sent more than once is kept once, its
// values joined by ", ".
class ResponseHeaders {
public:
    std::optional<std::string> find(std::string_view name) const;
    // The value, or the empty string when the field is absent.
    std::string value(std::string_view name) const;
    // Replaces the field, or adds it at the end.
    void set(std::string_view name, std::string value);
    void remove(std::string_view name);

    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    bool operator==(const ResponseHeaders&) const = default;

    // One "Name: value" line per field, each ending in CR LF. Line breaks inside a value are
    // dropped, so the block always reads back as the same fields.
    std::string serialize() const;
    // Reads what serialize wrote; lines without a colon are skipped.
    static ResponseHeaders parse(std::string_view block);

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace zanbo
