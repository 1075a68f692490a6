#include "text/gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <climits>
#include <memory>
#include <stdexcept>

#include "text/gbk_converter.h"
#include "text/utf8_decoding.h"

namespace zanbo {
namespace {

// Opening a converter costs far more than a conversion, so each thread keeps its own.
UConverter& codePage936() {
    thread_local ConverterHandle converter = openCodePage936();
    ucnv_reset(converter.get());
    return *converter;
}

constexpr std::size_t kGbkPieceUnits = 16384;

// The page's no-break spaces stay blanks, so indents written as the character are kept.
char32_t pageCodePoint(char32_t codePoint) {
    return codePoint == 0xA0 ? U' ' : codePoint;
}

}  // namespace

ConverterHandle openCodePage936() {
    UErrorCode status = U_ZERO_ERROR;
    ConverterHandle opened(ucnv_open("windows-936-2000", &status));
    if (U_FAILURE(status) || !opened) throw std::runtime_error("ICU lacks code page 936");
    ucnv_setFallback(opened.get(), false);
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(opened.get(), "?", 1, &status);
    return opened;
}

GbkWriter::GbkWriter(UConverter& converter, std::size_t utf8Bytes) : converter_(converter) {
    ucnv_reset(&converter_);
    // GBK is never longer than the UTF-8 but for a rare best-fit form; what is reserved but not
    // written takes no memory.
    out_.reserve(utf8Bytes + 2 * kUtf8PieceBytes + 16);
}

bool GbkWriter::append(std::u16string_view utf16, bool last) {
    const UChar* source = utf16.data();
    const UChar* const sourceEnd = source + utf16.size();
    for (;;) {
        const std::size_t used = out_.size();
        out_.resize(used + 2 * static_cast<std::size_t>(sourceEnd - source) + 16);
        char* target = out_.data() + used;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(&converter_, &target, out_.data() + out_.size(), &source, sourceEnd,
                         nullptr, last, &status);
        out_.resize(static_cast<std::size_t>(target - out_.data()));
        // Only a replacement longer than two bytes a unit overflows.
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        return U_SUCCESS(status);
    }
}

std::size_t utf8PieceLength(std::string_view utf8) {
    if (utf8.size() <= kUtf8PieceBytes) return utf8.size();
    std::size_t end = kUtf8PieceBytes;
    // A character has at most three trail bytes; past them the cut splits nothing.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80; ++back) {
        --end;
    }
    return end;
}

Text utf8ToGbk(std::string_view utf8) {
    if (utf8.empty()) return {};
    return utf8ToGbkInPieces(codePage936(), utf8,
                             [](char32_t codePoint) { return pageCodePoint(codePoint); });
}

std::string gbkToUtf8(std::string_view gbk) {
    if (gbk.empty()) return {};
    UConverter& converter = codePage936();
    std::string out;
    // A two-byte character becomes three bytes; what is reserved but not written takes no memory.
    out.reserve(gbk.size() + gbk.size() / 2 + 3 * kGbkPieceUnits);
    // A piece at a time, so that the whole text is never held in UTF-16 as well.
    std::array<char16_t, kGbkPieceUnits> units;
    const char* source = gbk.data();
    const char* const sourceEnd = source + gbk.size();
    std::size_t carried = 0;
    for (;;) {
        UChar* target = units.data() + carried;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(&converter, &target, units.data() + units.size(), &source, sourceEnd,
                       nullptr, true, &status);
        const bool more = status == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(status) && !more) return {};
        auto count = static_cast<std::size_t>(target - units.data());
        // A lead surrogate waits for its trail in the next piece.
        carried = more && count > 0 && U16_IS_LEAD(units[count - 1]) ? 1 : 0;
        count -= carried;
        const std::size_t used = out.size();
        out.resize(used + 3 * count);
        int32_t length = 0;
        status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data() + used, static_cast<int32_t>(3 * count), &length,
                           units.data(), static_cast<int32_t>(count), kReplacementCharacter,
                           nullptr, &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
        out.resize(used + static_cast<std::size_t>(length));
        if (carried) units[0] = units[count];
        if (!more) return out;
    }
}

}  // namespace zanbo
