#include "workflow/epub/zip_archive.h"

#include <cstring>
#include <new>

namespace zanbo {

struct ZipArchive::GeneratedEntry {
    GeneratedPage* page;
    const EntryMaker* maker;
    std::size_t index;
    std::size_t readOffset = 0;
    zip_error_t error{};
};

ZipArchive::ZipArchive() {
    zip_error_t error;
    zip_error_init(&error);
    output_.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (output_) {
        archive_.reset(zip_open_from_source(output_.get(), ZIP_TRUNCATE, &error));
        // The archive holds one reference to the buffer and drops it when closed; this one
        // keeps the bytes for the sink.
        if (archive_) zip_source_keep(output_.get());
    }
    zip_error_fini(&error);
    failed_ = !archive_;
}

ZipArchive::~ZipArchive() {
    archive_.reset();
    for (GeneratedEntry& entry : generated_) zip_error_fini(&entry.error);
}

bool ZipArchive::add(const std::string& name, ZipSourceHandle source, zip_int32_t method) {
    if (failed_ || !source) return !(failed_ = true);
    const zip_int64_t index =
        zip_file_add(archive_.get(), name.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return !(failed_ = true);
    // The archive owns the source from here on.
    source.release();
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_.get(), entry, method, 0) != 0) return !(failed_ = true);
    return true;
}

bool ZipArchive::addStored(const std::string& name, std::string contents) {
    if (failed_) return false;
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

bool ZipArchive::addGenerated(const std::string& name, std::size_t index, const EntryMaker& maker) {
    if (failed_) return false;
    GeneratedEntry& entry = generated_.emplace_back(GeneratedEntry{&page_, &maker, index});
    zip_error_init(&entry.error);
    return add(name, ZipSourceHandle(zip_source_function(archive_.get(), readGenerated, &entry)),
               ZIP_CM_DEFLATE);
}

zip_int64_t ZipArchive::readGenerated(void* state, void* data, zip_uint64_t length,
                                      zip_source_cmd_t command) {
    auto& entry = *static_cast<GeneratedEntry*>(state);
    GeneratedPage& page = *entry.page;
    // The size goes into the stat, which libzip asks for before and after reading: without it,
    // the entry would get a Zip64 extra field.
    const auto makePage = [&]() -> bool {
        if (page.index == entry.index && page.maker == entry.maker) return true;
        try {
            page.contents.clear();
            page.contents.shrink_to_fit();
            page.index = static_cast<std::size_t>(-1);
            page.contents = (*entry.maker)(entry.index);
            page.index = entry.index;
            page.maker = entry.maker;
            return true;
        } catch (const std::bad_alloc&) {
            zip_error_set(&entry.error, ZIP_ER_MEMORY, 0);
        } catch (...) {
            zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
        }
        return false;
    };
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t) || !makePage()) return -1;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->valid |= ZIP_STAT_SIZE;
            stat->size = page.contents.size();
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
            entry.readOffset = 0;
            return makePage() ? 0 : -1;
        case ZIP_SOURCE_READ: {
            if (!makePage()) return -1;
            const std::size_t left = page.contents.size() - entry.readOffset;
            const std::size_t count = left < length ? left : static_cast<std::size_t>(length);
            std::memcpy(data, page.contents.data() + entry.readOffset, count);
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

bool ZipArchive::finish(const ByteSink& sink) {
    if (failed_) return false;
    failed_ = true;
    if (zip_close(archive_.get()) != 0) return false;
    // Closed: nothing is left to discard.
    static_cast<void>(archive_.release());
    page_ = {};
    if (zip_source_open(output_.get()) != 0) return false;
    bool written = true;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t count = zip_source_read(output_.get(), buffer, sizeof buffer);
        if (count < 0) written = false;
        if (count <= 0) break;
        if (!sink(std::string_view(buffer, static_cast<std::size_t>(count)))) {
            written = false;
            break;
        }
    }
    zip_source_close(output_.get());
    return written;
}

}  // namespace zanbo
