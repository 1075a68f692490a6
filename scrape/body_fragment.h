#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string_view>

namespace zanbo {

// The memory of one parse. gumbo_destroy_output frees a tree node by node with one stack frame
// per nesting level, so a hostile page of nested elements would overflow the stack there.
// Instead every block gumbo asks for is chained, and whatever it has not given back is freed by
// one flat sweep when the parse ends.
class ParseMemory {
public:
    ParseMemory() = default;
    ParseMemory(const ParseMemory&) = delete;
    ParseMemory& operator=(const ParseMemory&) = delete;
    ~ParseMemory();

    void* allocate(std::size_t size) noexcept;
    void release(void* block) noexcept;

private:
    struct alignas(std::max_align_t) Header {
        Header* older;
        Header* newer;
    };
    Header* newest_ = nullptr;
};

// The parse tree of an HTML fragment read as the content of a body element. The UTF-8 source
// must outlive it: the tree points into it.
class BodyFragment {
public:
    explicit BodyFragment(std::string_view utf8);
    BodyFragment(const BodyFragment&) = delete;
    BodyFragment& operator=(const BodyFragment&) = delete;

    // The html element whose children are the fragment's top-level nodes.
    const GumboNode& root() const { return *output_->root; }

private:
    ParseMemory memory_;
    GumboOptions options_;
    // Held in memory_, which frees it.
    GumboOutput* output_;
};

}  // namespace zanbo
