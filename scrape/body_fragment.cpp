#include "body_fragment.h"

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

BodyFragment::BodyFragment(std::string_view utf8) : options_(kGumboDefaultOptions) {
    options_.allocator = allocateForParse;
    options_.deallocator = releaseForParse;
    options_.userdata = &memory_;
    options_.fragment_context = GUMBO_TAG_BODY;
    // Parse errors are not looked at; recording them costs time and memory.
    options_.max_errors = 0;
    output_ = gumbo_parse_with_options(&options_, utf8.data(), utf8.size());
}

}  // namespace zanbo
