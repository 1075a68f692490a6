#include "html/body_fragment.h"

#include <csetjmp>
#include <cstdlib>

namespace zanbo {
namespace {

// gumbo is C, and has no way to fail an allocation: running out of memory ends the process.
void* allocateForParse(void* memory, std::size_t size) {
    return static_cast<ParseMemory*>(memory)->allocate(size);
}

void releaseForParse(void* memory, void* block) {
    static_cast<ParseMemory*>(memory)->release(block);
}

}  // namespace

ParseMemory::~ParseMemory() {
    while (newest_) {
        Header* const older = newest_->older;
        std::free(newest_);
        newest_ = older;
    }
}

void* ParseMemory::allocate(std::size_t size) noexcept {
    // What the block really takes: its header and the allocator's own bookkeeping count too.
    handedOut_ += size + sizeof(Header) + 2 * sizeof(void*);
    if (handedOut_ > budget_ && escape_) std::longjmp(*escape_, 1);
    auto* const header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!header) std::abort();
    header->older = newest_;
    header->newer = nullptr;
    if (newest_) newest_->newer = header;
    newest_ = header;
    return header + 1;
}

void ParseMemory::release(void* block) noexcept {
    if (!block) return;
    Header* const header = static_cast<Header*>(block) - 1;
    if (header->older) header->older->newer = header->newer;
    if (header->newer) {
        header->newer->older = header->older;
    } else {
        newest_ = header->older;
    }
    std::free(header);
}

BodyFragment::BodyFragment(std::size_t budget) : memory_(budget), options_(kGumboDefaultOptions) {
    options_.allocator = allocateForParse;
    options_.deallocator = releaseForParse;
    options_.userdata = &memory_;
    options_.fragment_context = GUMBO_TAG_BODY;
    // Parse errors are not looked at; recording them costs time and memory.
    options_.max_errors = 0;
}

std::unique_ptr<BodyFragment> BodyFragment::parse(std::string_view utf8, std::size_t budget) {
    std::unique_ptr<BodyFragment> fragment(new BodyFragment(budget));
    if (!parseWithin(*fragment, utf8)) return nullptr;
    return fragment;
}

// Only C frames and trivial ones lie between here and the jump, so skipping them is sound.
bool BodyFragment::parseWithin(BodyFragment& fragment, std::string_view utf8) {
    std::jmp_buf escape;
    fragment.memory_.setEscape(&escape);
    if (setjmp(escape) != 0) {
        fragment.memory_.setEscape(nullptr);
        return false;
    }
    fragment.output_ = gumbo_parse_with_options(&fragment.options_, utf8.data(), utf8.size());
    fragment.memory_.setEscape(nullptr);
    return true;
}

}  // namespace zanbo
