/*
 * Writes a new zip archive into a file descriptor through libzip, with writeDestination as the
 * writable source that libzip writes and seeks through. Each entry is either a buffer kept in
 * contents_ or a PageEntry whose readPage hands over data that a PageCompressor has already
 * deflated. Nothing reaches the file until finish() calls zip_close, which pulls each entry's
 * data, so the buffers and the PageCompressor must live until then. A failure sets failed_, which
 * stays set, and every later add and finish returns false.
 */
#include "workflow/epub/zip_archive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zanbo {
namespace {

// The chapter pages' level too: the documents that list every chapter grow with the book.
constexpr int kDeflateLevel = 1;

}  // namespace

// There is one of these per added page, kept in a deque so that the address libzip holds as source
// state stays put as more pages are added; readOffset is how far libzip has read.
struct ZipArchive::PageEntry {
    PageCompressor* pages;
    std::size_t index;
    std::size_t readOffset = 0;
    zip_error_t error{};
};

ZipArchive::ZipArchive(int fd) : destination_{.fd = fd} {
    zip_error_init(&destination_.error);
    zip_error_t error;
    zip_error_init(&error);
    ZipSourceHandle destination(
        zip_source_function_create(writeDestination, &destination_, &error));
    if (destination) {
        // ZIP_CREATE on a source whose stat says the archive does not exist makes libzip start an
        // empty one; if opening fails, the handle frees the source.
        archive_.reset(zip_open_from_source(destination.get(), ZIP_CREATE, &error));
        // The archive owns the source once it is open.
        if (archive_) static_cast<void>(destination.release());
    }
    zip_error_fini(&error);
    failed_ = !archive_;
}

ZipArchive::~ZipArchive() {
    // Members are destroyed in reverse order, so pages_ and contents_ would go before archive_;
    // discarding the archive first frees its sources while the data they point into still exists.
    archive_.reset();
    for (PageEntry& entry : pages_) zip_error_fini(&entry.error);
    zip_error_fini(&destination_.error);
}

zip_int64_t ZipArchive::writeDestination(void* state, void* data, zip_uint64_t length,
                                         zip_source_cmd_t command) {
    auto& destination = *static_cast<Destination*>(state);
    zip_error_t* error = &destination.error;
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            // An archive that does not exist yet, as libzip's own file source says it: libzip
            // starts a new one without reading.
            zip_error_set(error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            // Truncating drops whatever the file held before, so no old bytes remain past the end
            // of the new archive.
            destination.offset = 0;
            destination.size = 0;
            if (::ftruncate(destination.fd, 0) != 0) {
                zip_error_set(error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE: {
            const auto* bytes = static_cast<const char*>(data);
            zip_uint64_t left = length;
            // pwrite may write less than asked or be interrupted, so the loop resumes at the
            // tracked offset; a result of 0 ends with an error rather than looping.
            while (left > 0) {
                const ssize_t written =
                    ::pwrite(destination.fd, bytes, left, static_cast<off_t>(destination.offset));
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) {
                    zip_error_set(error, ZIP_ER_WRITE, errno);
                    return -1;
                }
                bytes += written;
                left -= static_cast<zip_uint64_t>(written);
                destination.offset += static_cast<zip_uint64_t>(written);
            }
            // size is the furthest byte written, the end from which an end-relative seek is
            // measured.
            destination.size = std::max(destination.size, destination.offset);
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            // data holds libzip's seek arguments; the helper turns them into an absolute offset,
            // or sets error and returns a negative value.
            const zip_int64_t offset = zip_source_seek_compute_offset(
                destination.offset, destination.size, data, length, error);
            if (offset < 0) return -1;
            destination.offset = static_cast<zip_uint64_t>(offset);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(destination.offset);
        case ZIP_SOURCE_COMMIT_WRITE:
        // The bytes are already in the file, so these need no work.
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(error, data, length);
        default:
            // Reading back: never asked of an archive that starts empty.
            zip_error_set(error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

bool ZipArchive::add(const std::string& name, ZipSourceHandle source, zip_int32_t method) {
    // Once the archive has failed, every later add fails too; a null source means creating it
    // failed. When zip_file_add fails, the handle still owns the source and frees it.
    failed_ = failed_ || !source;
    const zip_int64_t index =
        failed_ ? -1 : zip_file_add(archive_.get(), name.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        failed_ = true;
        return false;
    }
    // The archive owns the source from here on.
    static_cast<void>(source.release());
    const int level = method == ZIP_CM_DEFLATE ? kDeflateLevel : 0;
    failed_ = zip_set_file_compression(archive_.get(), static_cast<zip_uint64_t>(index), method,
                                       static_cast<zip_uint32_t>(level)) != 0;
    return !failed_;
}

bool ZipArchive::addStored(const std::string& name, std::string contents) {
    if (failed_) return false;
    // A deque never moves its existing elements, so the pointer given to the buffer source stays
    // valid until zip_close reads it; the 0 tells libzip not to free it.
    const std::string& kept = contents_.emplace_back(std::move(contents));
    return add(name,
               ZipSourceHandle(zip_source_buffer(archive_.get(), kept.data(), kept.size(), 0)),
               ZIP_CM_STORE);
}

bool ZipArchive::addCompressed(const std::string& name, std::string contents) {
    if (failed_) return false;
    const std::string& kept = contents_.emplace_back(std::move(contents));
    return add(name,
               ZipSourceHandle(zip_source_buffer(archive_.get(), kept.data(), kept.size(), 0)),
               ZIP_CM_DEFLATE);
}

bool ZipArchive::addPage(const std::string& name, std::size_t index, PageCompressor& pages) {
    if (failed_) return false;
    PageEntry& entry = pages_.emplace_back(PageEntry{&pages, index});
    // The error is initialized in place because libzip keeps the address of this entry.
    zip_error_init(&entry.error);
    return add(name, ZipSourceHandle(zip_source_function(archive_.get(), readPage, &entry)),
               ZIP_CM_DEFLATE);
}

zip_int64_t ZipArchive::readPage(void* state, void* data, zip_uint64_t length,
                                 zip_source_cmd_t command) {
    auto& entry = *static_cast<PageEntry*>(state);
    const auto compressed = [&]() -> const CompressedPage* {
        // page() waits until the page is made and drops earlier ones, which is why pages must be
        // added in order; asking again for the same index returns the same page.
        const CompressedPage* page = entry.pages->page(entry.index);
        if (page == nullptr) zip_error_set(&entry.error, ZIP_ER_MEMORY, 0);
        return page;
    };
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT: {
            const CompressedPage* page = compressed();
            if (length < sizeof(zip_stat_t) || page == nullptr) return -1;
            // Already deflated, with its size and CRC: libzip copies the data as it is, and
            // knowing the sizes, writes no Zip64 extra field.
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                           ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
            stat->size = page->size;
            stat->comp_size = page->deflated.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = page->crc;
            stat->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
            entry.readOffset = 0;
            return compressed() != nullptr ? 0 : -1;
        case ZIP_SOURCE_READ: {
            const CompressedPage* page = compressed();
            if (page == nullptr) return -1;
            // Reading goes on from readOffset; at the end count is 0, which tells libzip the data
            // is done.
            const std::size_t left = page->deflated.size() - entry.readOffset;
            const std::size_t count = left < length ? left : static_cast<std::size_t>(length);
            std::memcpy(data, page->deflated.data() + entry.readOffset, count);
            entry.readOffset += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&entry.error, data, length);
        default:
            zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

bool ZipArchive::finish() {
    if (failed_) return false;
    failed_ = true;
    // failed_ is set first so the archive is not used again whatever zip_close returns; on failure
    // archive_ still holds it and the destructor discards it.
    if (zip_close(archive_.get()) != 0) return false;
    // Closed: nothing is left to discard.
    static_cast<void>(archive_.release());
    return true;
}

}  // namespace zanbo
