#include "workflow/converted_text_stream.h"

#include "workflow/work_ahead.h"

namespace zanbo {
namespace {

// Copied chapters are written this many at a time: a few megabytes, and few pauses in the
// cores' work between batches.
constexpr std::size_t kBatch = 128;
// At most this many chapters wait converted to be written.
constexpr std::size_t kAhead = 64;

struct ConvertedChapter {
    ConvertedText title;
    ConvertedText text;
};

}  // namespace

ConvertedTextStream::ConvertedTextStream(int fd, const ChineseConversion& conversion,
                                         TextEncoding encoding, Chapters chapters)
    : stream_(fd), conversion_(conversion), encoding_(encoding), chapters_(chapters) {
    // Reserved once, so that the views into the copies stay where they are.
    if (chapters_ == Chapters::Copied) copies_.reserve(2 * kBatch);
}

bool ConvertedTextStream::add(std::string_view title, std::string_view text) {
    if (failed_) return false;
    if (chapters_ == Chapters::Copied) {
        title = copies_.emplace_back(title);
        text = copies_.emplace_back(text);
    }
    titles_.push_back(title);
    texts_.push_back(text);
    if (chapters_ == Chapters::Copied && titles_.size() == kBatch) return writeGathered();
    return true;
}

bool ConvertedTextStream::finish() {
    return writeGathered() && stream_.finish();
}

bool ConvertedTextStream::writeGathered() {
    failed_ =
        failed_ || !workAhead<ConvertedChapter>(
                       titles_.size(), kAhead,
                       [&](std::size_t i) {
                           return ConvertedChapter{conversion_.convertGbk(titles_[i], encoding_),
                                                   conversion_.convertGbk(texts_[i], encoding_)};
                       },
                       [&](std::size_t, const ConvertedChapter& chapter) {
                           unwritable_ += chapter.title.unwritable + chapter.text.unwritable;
                           return stream_.add(chapter.title.text, chapter.text.text);
                       });
    titles_.clear();
    texts_.clear();
    copies_.clear();
    return !failed_;
}

}  // namespace zanbo
