#include "text/gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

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

Text utf16ToGbk(UConverter& converter, std::u16string_view utf16) {
    if (utf16.size() > INT_MAX / 2) return {};
    Text out(utf16.size() * 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = ucnv_fromUChars(&converter, out.data(), static_cast<int32_t>(out.size()),
                                      utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // Only a replacement longer than two bytes a unit gets here.
        out.assign(static_cast<std::size_t>(written), '\0');
        status = U_ZERO_ERROR;
        ucnv_reset(&converter);
        written = ucnv_fromUChars(&converter, out.data(), static_cast<int32_t>(out.size()),
                                  utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    }
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

Text utf8ToGbk(std::string_view utf8) {
    if (utf8.empty()) return {};
    return utf16ToGbk(codePage936(), decodeUtf8(utf8, [](char32_t codePoint) {
                          return pageCodePoint(codePoint);
                      }));
}

std::string gbkToUtf8(std::string_view gbk) {
    if (gbk.empty()) return {};
    if (gbk.size() > INT_MAX / 4) return {};
    UConverter& converter = codePage936();
    // Every byte gives at most one UTF-16 unit in this table; the retry only guards that.
    std::u16string utf16(gbk.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = ucnv_toUChars(&converter, utf16.data(), static_cast<int32_t>(utf16.size()),
                                  gbk.data(), static_cast<int32_t>(gbk.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        utf16.assign(static_cast<std::size_t>(units) + 1, u'\0');
        status = U_ZERO_ERROR;
        ucnv_reset(&converter);
        units = ucnv_toUChars(&converter, utf16.data(), static_cast<int32_t>(utf16.size()),
                              gbk.data(), static_cast<int32_t>(gbk.size()), &status);
    }
    if (U_FAILURE(status)) return {};
    std::string out(static_cast<std::size_t>(units) * 3, '\0');
    int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(), units,
                       kReplacementCharacter, nullptr, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace zanbo
