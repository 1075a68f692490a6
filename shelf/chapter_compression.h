#pragma once

#include <zstd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zanbo {

struct ZstdCompressionFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct ZstdDecompressionFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Chapter texts as the shelf stores them: zstd frames that carry their size. One compressor
// lives as long as the shelf, so its contexts are made once per run.
class ChapterCompression {
public:
    ChapterCompression();

    std::string compress(std::string_view text);
    // Nothing when the bytes are no frame of ours, or one larger than a chapter can be.
    std::optional<std::string> decompress(std::string_view frame);

private:
    std::unique_ptr<ZSTD_CCtx, ZstdCompressionFree> compressor_;
    std::unique_ptr<ZSTD_DCtx, ZstdDecompressionFree> decompressor_;
};

}  // namespace zanbo
