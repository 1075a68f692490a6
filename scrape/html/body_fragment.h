#pragma once

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <memory>
#include <string_view>

namespace zanbo {

// The memory of one parse. gumbo_destroy_output frees a tree node by node with one stack frame
// per nesting level, so a hostile page of nested elements would overflow the stack there.
// Instead every block gumbo asks for is chained, and whatever it has not given back is freed by
// one flat sweep when the parse ends. The bytes handed out over the parse are counted; past the
// budget, the parse is abandoned by a jump to `escape` (gumbo keeps no state outside its
// allocations, so nothing is left behind).
class ParseMemory {
public:
    explicit ParseMemory(std::size_t budget) : budget_(budget) {}
    ParseMemory(const ParseMemory&) = delete;
    ParseMemory& operator=(const ParseMemory&) = delete;
    ~ParseMemory();

    void* allocate(std::size_t size) noexcept;
    void release(void* block) noexcept;
    void setEscape(std::jmp_buf* escape) noexcept { escape_ = escape; }

private:
    struct alignas(std::max_align_t) Header {
        Header* older;
        Header* newer;
    };
    Header* newest_ = nullptr;
    std::size_t budget_;
    std::size_t handedOut_ = 0;
    std::jmp_buf* escape_ = nullptr;
};

// The parse tree of an HTML fragment read as the content of a body element. The UTF-8 source
// must outlive it: the tree points into it.
class BodyFragment {
public:
    // Nothing when the parse would take more than `budget` bytes of allocations.
    static std::unique_ptr<BodyFragment> parse(std::string_view utf8, std::size_t budget);
    BodyFragment(const BodyFragment&) = delete;
    BodyFragment& operator=(const BodyFragment&) = delete;

    // The html element whose children are the fragment's top-level nodes.
    const GumboNode& root() const { return *output_->root; }

private:
    explicit BodyFragment(std::size_t budget);
    static bool parseWithin(BodyFragment& fragment, std::string_view utf8);

    ParseMemory memory_;
    GumboOptions options_;
    // Held in memory_, which frees it.
    GumboOutput* output_ = nullptr;
};

}  // namespace zanbo
