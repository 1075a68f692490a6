/*
 * Converts text between UTF-8 and Windows code page 936 through ICU. UTF-8 is decoded by hand to
 * UTF-16 first, so malformed input gives U+FFFD, which the converter writes as "?". A no-break
 * space becomes a plain space. Each thread reuses one converter, reset before each use. Both
 * directions return an empty result for empty input, for input too large for ICU's int32_t sizes,
 * or when ICU fails.
 */
#include "gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace zanbo {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// Opening a converter costs far more than a conversion, so each thread keeps its own.
// "windows-936-2000" is ICU's name for Microsoft's own code page 936 table; the bare alias
// "windows-936" is shared with an IBM table.
UConverter& codePage936() {
    // Opened on the thread's first call; a missing table throws rather than converting with the
    // wrong one.
    thread_local ConverterHandle converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        ConverterHandle opened(ucnv_open("windows-936-2000", &status));
        if (U_FAILURE(status) || !opened) throw std::runtime_error("ICU lacks code page 936");
        // With fallback off, only exact mappings are written; anything else becomes the
        // substitution "?".
        ucnv_setFallback(opened.get(), false);
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(opened.get(), "?", 1, &status);
        return opened;
    }();
    // A conversion that stopped early can leave partial state behind, which would leak into this
    // call.
    ucnv_reset(converter.get());
    return *converter;
}

constexpr char16_t kReplacementCharacter = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 +
        // 0x200 = 0xDE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// Decodes strictly (no overlongs, surrogates or values past U+10FFFF); each maximal
// ill-formed subpart gives one U+FFFD, which code page 936 lacks and so turns into "?".
std::u16string decodeUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        int trailCount = 0;
        char32_t codePoint = 0;
        unsigned char lowest = 0x80, highest = 0xBF;  // allowed range of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailCount = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailCount = 2;
            codePoint = lead & 0x0F;
            // E0 with a first trail below A0 would be an overlong form, and ED with one above 9F
            // would encode a surrogate.
            if (lead == 0xE0) lowest = 0xA0;
            if (lead == 0xED) highest = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailCount = 3;
            codePoint = lead & 0x07;
            // F0 below 90 is overlong, and F4 above 8F would pass U+10FFFF.
            if (lead == 0xF0) lowest = 0x90;
            if (lead == 0xF4) highest = 0x8F;
        } else {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < trailCount; ++k, ++next) {
            const unsigned char low = k == 0 ? lowest : 0x80;
            const unsigned char high = k == 0 ? highest : 0xBF;
            if (next >= size || bytes[next] < low || bytes[next] > high) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (bytes[next] & 0x3F);
        }
        if (!complete) {
            out.push_back(kReplacementCharacter);
            // next points at the byte that failed, which is read again as a lead. E4 B8 41 gives
            // U+FFFD then "A".
            i = next;
            continue;
        }
        appendUtf16(out, codePoint == 0xA0 ? U' ' : codePoint);
        i = next;
    }
    return out;
}

}  // namespace

Text utf8ToGbk(std::string_view utf8) {
    if (utf8.empty()) return {};
    const std::u16string utf16 = decodeUtf8(utf8);
    // The check keeps out.size(), at two bytes per unit, within int32_t.
    if (utf16.size() > INT_MAX / 2) return {};
    UConverter& converter = codePage936();
    // Two bytes per UTF-16 unit is the widest any code page 936 character takes.
    Text out(utf16.size() * 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_fromUChars(&converter, out.data(), static_cast<int32_t>(out.size()), utf16.data(),
                        static_cast<int32_t>(utf16.size()), &status);
    // A buffer filled exactly leaves no room for a terminator; written still gives the length.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string gbkToUtf8(std::string_view gbk) {
    if (gbk.empty()) return {};
    // The check keeps the three-bytes-per-unit UTF-8 buffer below within int32_t.
    if (gbk.size() > INT_MAX / 4) return {};
    UConverter& converter = codePage936();
    // Every byte gives at most one UTF-16 unit in this table; the retry only guards that.
    std::u16string utf16(gbk.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = ucnv_toUChars(&converter, utf16.data(), static_cast<int32_t>(utf16.size()),
                                  gbk.data(), static_cast<int32_t>(gbk.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // After an overflow, units holds the length needed. The converter is reset because the
        // failed call left it mid-stream.
        utf16.assign(static_cast<std::size_t>(units) + 1, u'\0');
        status = U_ZERO_ERROR;
        ucnv_reset(&converter);
        units = ucnv_toUChars(&converter, utf16.data(), static_cast<int32_t>(utf16.size()),
                              gbk.data(), static_cast<int32_t>(gbk.size()), &status);
    }
    if (U_FAILURE(status)) return {};
    // Each UTF-16 unit gives at most three UTF-8 bytes; a surrogate pair's two units give four.
    std::string out(static_cast<std::size_t>(units) * 3, '\0');
    int32_t length = 0;
    status = U_ZERO_ERROR;
    // An unpaired surrogate, if ICU gave one, is written as U+FFFD rather than failing the whole
    // text.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(), units,
                       kReplacementCharacter, nullptr, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace zanbo
