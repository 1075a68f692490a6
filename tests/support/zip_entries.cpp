/*
 * Reads a zip archive held in memory with libzip into its members in archive order, each with its
 * name, its whole uncompressed contents, whether it is stored without compression and how many
 * local and central extra fields it carries. Any member that cannot be stated, opened or read in
 * full empties the whole result. entryContents then looks one member up by name in that list.
 */
#include "support/zip_entries.h"

#include <zip.h>

#include <memory>

namespace zanbo::test {
namespace {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::optional<std::vector<ZipEntry>> zipEntries(std::string_view archive) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> source(
        zip_source_buffer_create(archive.data(), archive.size(), 0, &error));
    if (!source) return std::nullopt;
    std::unique_ptr<zip_t, ZipDiscard> zip(
        zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    // When opening fails, the source still belongs to the caller and the unique_ptr frees it; only
    // after success is it released to the archive.
    if (!zip) return std::nullopt;
    // The archive owns the source now.
    static_cast<void>(source.release());

    std::vector<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(zip.get(), index, 0, &stat) != 0) return std::nullopt;
        ZipEntry entry{.name = stat.name, .stored = stat.comp_method == ZIP_CM_STORE};
        entry.localExtraFields = zip_file_extra_fields_count(zip.get(), index, ZIP_FL_LOCAL);
        entry.centralExtraFields = zip_file_extra_fields_count(zip.get(), index, ZIP_FL_CENTRAL);
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip.get(), index, 0));
        if (!file) return std::nullopt;
        // A member of size zero reads zero bytes and still counts as read whole.
        entry.contents.resize(stat.size);
        if (zip_fread(file.get(), entry.contents.data(), stat.size) !=
            static_cast<zip_int64_t>(stat.size)) {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> entryContents(const std::vector<ZipEntry>& entries,
                                         std::string_view name) {
    for (const ZipEntry& entry : entries) {
        // When names repeat, the first member of that name wins.
        if (entry.name == name) return entry.contents;
    }
    return std::nullopt;
}

}  // namespace zanbo::test
