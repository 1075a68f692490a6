#pragma once

#include <zip.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "workflow/epub/page_compressor.h"

namespace zanbo {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;
using ZipSourceHandle = std::unique_ptr<zip_source_t, ZipSourceFree>;

// A new zip archive written into an open file, which must be seekable: each entry's header is
// completed once its data is written. Entries are written in the order they were added, with no
// extra fields.
class ZipArchive {
public:
    explicit ZipArchive(int fd);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Stored uncompressed.
    bool addStored(const std::string& name, std::string contents);
    bool addCompressed(const std::string& name, std::string contents);
    // Page number index of pages, taken as it is, deflated, when the archive is written. pages
    // must outlive finish(); add its pages in order.
    bool addPage(const std::string& name, std::size_t index, PageCompressor& pages);

    // Writes the archive into the file. False when any entry or a write failed; the archive
    // cannot be used afterwards.
    bool finish();

private:
    struct PageEntry;
    static zip_int64_t readPage(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command);
    // Where libzip writes the archive: the file, at the offsets it asks for.
    struct Destination {
        int fd;
        zip_uint64_t offset = 0;
        zip_uint64_t size = 0;
        zip_error_t error{};
    };
    static zip_int64_t writeDestination(void* state, void* data, zip_uint64_t length,
                                        zip_source_cmd_t command);

    bool add(const std::string& name, ZipSourceHandle source, zip_int32_t method);

    Destination destination_;
    ZipHandle archive_;
    bool failed_ = false;
    std::deque<std::string> contents_;
    std::deque<PageEntry> pages_;
};

}  // namespace zanbo
