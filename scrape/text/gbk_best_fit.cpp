/*
 * Converts UTF-8 to GBK on per-thread code page 936 converters. It first remaps document white
 * space and drops zero-width characters, then a from-Unicode callback writes a best fit for each
 * character the table lacks. The callback tries the NFKC form and then ICU's fallback on a second
 * converter, because the converter in use cannot be reset in the middle of its call. Each write
 * bumps a thread-local counter, which the counted variant reads before and after the conversion.
 */
#include "text/gbk_best_fit.h"

#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <optional>
#include <string>

#include "text/gbk_converter.h"
#include "text/utf8_decoding.h"

namespace zanbo {
namespace {

char32_t documentCodePoint(char32_t codePoint) {
    // Nothing below U+00A0 or above U+2060, except U+FEFF, is remapped, which spares the common
    // cases all the tests below.
    if (codePoint < 0xA0 || (codePoint > 0x2060 && codePoint != 0xFEFF)) return codePoint;
    if (codePoint == 0xA0 || codePoint == 0x2002 || (codePoint >= 0x2004 && codePoint <= 0x200A)) {
        return U' ';
    }
    if (codePoint == 0x2003) return 0x3000;
    if ((codePoint >= 0x200B && codePoint <= 0x200D) || codePoint == 0x2060 ||
        codePoint == 0xFEFF) {
        return kNoCodePoint;
    }
    return codePoint;
}

// A second converter, for trying one character at a time while the first is converting.
UConverter& probeConverter() {
    // The STOP callback makes an unmappable character fail the whole conversion, which
    // convertWhole reports as nullopt.
    thread_local ConverterHandle converter = [] {
        ConverterHandle opened = openCodePage936();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(opened.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
        return opened;
    }();
    ucnv_reset(converter.get());
    return *converter;
}

std::optional<std::string> convertWhole(std::u16string_view text, bool withFallback) {
    UConverter& converter = probeConverter();
    ucnv_setFallback(&converter, withFallback);
    // Leaves room for four bytes per UTF-16 unit, plus slack.
    std::string out(text.size() * 4 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_fromUChars(&converter, out.data(), static_cast<int32_t>(out.size()), text.data(),
                        static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string bestFit(UChar32 codePoint) {
    std::u16string character;
    if (U_IS_BMP(codePoint)) {
        character.push_back(static_cast<char16_t>(codePoint));
    } else {
        character.push_back(U16_LEAD(codePoint));
        character.push_back(U16_TRAIL(codePoint));
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* const nfkc = unorm2_getNFKCInstance(&status);
    if (U_SUCCESS(status)) {
        char16_t normalized[64];
        const int32_t length =
            unorm2_normalize(nfkc, character.data(), static_cast<int32_t>(character.size()),
                             normalized, 64, &status);
        const std::u16string_view form(normalized, static_cast<std::size_t>(length));
        // Only a form that differs from the character is tried, and without fallback, so the
        // fallback step below still gets its turn when the form is not in GBK; a form longer than
        // 64 units fails the normalize and goes straight to that step.
        if (U_SUCCESS(status) && length > 0 && form != character) {
            if (auto converted = convertWhole(form, false)) return std::move(*converted);
        }
    }
    if (auto converted = convertWhole(character, true)) return std::move(*converted);
    return "?";
}

// Characters written by their best fit on this thread; read around one conversion.
thread_local std::size_t bestFitWrites = 0;

void writeBestFit(const void*, UConverterFromUnicodeArgs* arguments, const UChar*, int32_t,
                  UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
    // Other reasons, such as reset or close, leave status untouched and write nothing.
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    ++bestFitWrites;
    const std::string replacement =
        reason == UCNV_UNASSIGNED ? bestFit(codePoint) : std::string("?");
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(arguments, replacement.data(), static_cast<int32_t>(replacement.size()),
                           0, status);
}

UConverter& bestFitConverter() {
    thread_local ConverterHandle converter = [] {
        ConverterHandle opened = openCodePage936();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(opened.get(), writeBestFit, nullptr, nullptr, nullptr, &status);
        return opened;
    }();
    ucnv_reset(converter.get());
    return *converter;
}

}  // namespace

Text utf8ToGbkBestFit(std::string_view utf8) {
    if (utf8.empty()) return {};
    return utf8ToGbkInPieces(bestFitConverter(), utf8,
                             [](char32_t codePoint) { return documentCodePoint(codePoint); });
}

BestFitGbk utf8ToGbkBestFitCounted(std::string_view utf8) {
    // The difference is exact because the conversion runs on this thread and the counter is
    // thread-local.
    const std::size_t before = bestFitWrites;
    Text text = utf8ToGbkBestFit(utf8);
    return {.text = std::move(text), .unwritable = bestFitWrites - before};
}

}  // namespace zanbo
