#include "shelf/chapter_compression.h"

#include <new>

namespace zanbo {
namespace {

// Chapters are a few tens of kilobytes written once and read often: a slower level that packs
// them tighter costs about a millisecond per chapter.
constexpr int kCompressionLevel = 12;

// A response body stops at 64 MiB, and a chapter's text is smaller than its page; a frame that
// claims more is damage, and is not allocated for.
constexpr unsigned long long kLargestText = 64ULL << 20;

}  // namespace

ChapterCompression::ChapterCompression()
    : compressor_(ZSTD_createCCtx()), decompressor_(ZSTD_createDCtx()) {
    if (!compressor_ || !decompressor_) throw std::bad_alloc();
}

std::string ChapterCompression::compress(std::string_view text) {
    std::string frame(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compressCCtx(compressor_.get(), frame.data(), frame.size(),
                                               text.data(), text.size(), kCompressionLevel);
    // Only a bound too small fails, and the bound is the library's own.
    if (ZSTD_isError(size)) throw std::bad_alloc();
    frame.resize(size);
    return frame;
}

std::optional<std::string> ChapterCompression::decompress(std::string_view frame) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kLargestText) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::size_t written = ZSTD_decompressDCtx(decompressor_.get(), text.data(), text.size(),
                                                    frame.data(), frame.size());
    if (ZSTD_isError(written) || written != text.size()) return std::nullopt;
    return text;
}

}  // namespace zanbo
