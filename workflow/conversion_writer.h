#pragma once

// How the conversion writes its output; read only by the code that converts a text.
#include <algorithm>
#include <cstring>

#include "text/gbk_best_fit.h"
#include "workflow/conversion_kinds.h"
#include "workflow/conversion_tables.h"

namespace zanbo {

// The converted text, in UTF-8 from UTF-8 or in either encoding from GBK, written through a
// cursor into room made ahead.
class ConversionTables::Writer {
public:
    Writer(const ConversionTables& tables, TextEncoding output, std::size_t inputBytes)
        : outputs_(tables.outputs_.data()),
          outputBytes_(tables.outputBytes_.data()),
          gbkOutput_(output == TextEncoding::Gbk) {
        // The text keeps about its length, but GBK read into UTF-8 grows by half.
        out_.text.resize(inputBytes + inputBytes / 2 + 4 * kBlock);
    }

    // The character of this kind and length at p, which stays as it is or becomes an output.
    [[gnu::always_inline]] void character(const char* p, std::size_t length, const char* end,
                                          std::uint32_t kind) {
        if (kind != kAsItIs) {
            add(outputs_[kind - 1]);
            return;
        }
        copy(p, length, end - p >= static_cast<std::ptrdiff_t>(kBlock));
    }

    // Where the next output goes, and how many bytes may be written there with a block of slack
    // left past them.
    char* cursor() { return out_.text.data() + used_; }
    std::size_t roomLeft() const { return out_.text.size() - used_ - kBlock; }
    void advanceTo(const char* cursor) {
        used_ = static_cast<std::size_t>(cursor - out_.text.data());
    }

    // A word's or a character's output.
    void add(const Output& output) {
        if (gbkOutput_) unwritable_ += output.unwritable;
        copy(outputBytes_ + (gbkOutput_ ? output.gbkAt : output.utf8At),
             gbkOutput_ ? output.gbkLength : output.utf8Length, true);
    }

    // A stretch converted the long way, in UTF-8.
    void addChained(std::string_view utf8) {
        if (!gbkOutput_) {
            append(utf8.data(), utf8.size());
            return;
        }
        const BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
        append(fitted.text.data(), fitted.text.size());
        unwritable_ += fitted.unwritable;
    }

    struct Mark {
        std::size_t used = 0;
        std::size_t unwritable = 0;
    };
    Mark mark() const { return {used_, unwritable_}; }
    void backTo(Mark mark) {
        used_ = mark.used;
        unwritable_ = mark.unwritable;
    }

    ConvertedText finish() && {
        out_.text.resize(used_);
        out_.unwritable = unwritable_;
        return std::move(out_);
    }

private:
    // Copied as a block where the bytes are short and can be read as one: outputs always can.
    void copy(const char* bytes, std::size_t length, bool readableAsBlock) {
        if (length > kBlock || !readableAsBlock) {
            append(bytes, length);
            return;
        }
        room(kBlock);
        std::memcpy(out_.text.data() + used_, bytes, kBlock);
        used_ += length;
    }
    void room(std::size_t bytes) {
        if (out_.text.size() - used_ >= bytes + kBlock) return;
        out_.text.resize(std::max(out_.text.size() * 2, used_ + bytes + kBlock));
    }
    void append(const char* bytes, std::size_t length) {
        room(length);
        std::memcpy(out_.text.data() + used_, bytes, length);
        used_ += length;
    }

    const Output* outputs_;
    const char* outputBytes_;
    bool gbkOutput_;
    ConvertedText out_;
    std::size_t used_ = 0;
    std::size_t unwritable_ = 0;
};

struct ConversionTables::PlainRun {
    const char* end = nullptr;
    const char* afterLastWord = nullptr;
    Writer::Mark markAfterLastWord;
};

}  // namespace zanbo
