#pragma once

#include <zip.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zanbo {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;
using ZipSourceHandle = std::unique_ptr<zip_source_t, ZipSourceFree>;

// Takes the archive's bytes in order; false stops the write.
using ByteSink = std::function<bool(std::string_view bytes)>;

// Makes the contents of generated entry number index; called while the archive is written,
// once per entry, so only one of them is held in memory at a time.
using EntryMaker = std::function<std::string(std::size_t index)>;

// A zip archive assembled in memory and handed to a sink when finished. Entries are written
// in the order they were added, with no extra fields.
class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Stored uncompressed.
    bool addStored(const std::string& name, std::string contents);
    bool addCompressed(const std::string& name, std::string contents);
    // Compressed; its contents are made by maker(index) when the archive is written. maker
    // must outlive finish().
    bool addGenerated(const std::string& name, std::size_t index, const EntryMaker& maker);

    // Writes the archive out through sink. False when any entry or the sink failed; the
    // archive cannot be used afterwards.
    bool finish(const ByteSink& sink);

private:
    struct GeneratedEntry;
    // The page being written, shared by all generated entries.
    struct GeneratedPage {
        std::size_t index = static_cast<std::size_t>(-1);
        const EntryMaker* maker = nullptr;
        std::string contents;
    };
    static zip_int64_t readGenerated(void* state, void* data, zip_uint64_t length,
                                     zip_source_cmd_t command);

    bool add(const std::string& name, ZipSourceHandle source, zip_int32_t method);

    ZipSourceHandle output_;
    ZipHandle archive_;
    bool failed_ = false;
    std::deque<std::string> contents_;
    std::deque<GeneratedEntry> generated_;
    GeneratedPage page_;
};

}  // namespace zanbo
