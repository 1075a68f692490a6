/*
 * Builds, once per process, a 65536-entry table from each GBK byte pair to its code point by
 * decoding every pair on its own through a code page 936 converter.
 */
#include "text/gbk_characters.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include "text/gbk_converter.h"
#include "text/utf8_decoding.h"

namespace zanbo {
namespace {

std::array<char32_t, 0x10000> pairCodePoints() {
    std::array<char32_t, 0x10000> codePoints;
    codePoints.fill(kNoCodePoint);
    const ConverterHandle converter = openCodePage936();
    UErrorCode status = U_ZERO_ERROR;
    // A pair the table lacks is no character, rather than a substitute.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    // If the callback cannot be set, every pair stays kNoCodePoint.
    if (U_FAILURE(status)) return codePoints;
    // Leads 0x81-0xFE and trails 0x40-0xFE give 126 times 191 pairs; lead 0xB0 with trail 0xA1,
    // for example, lands at index 0xB0A1.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar units[4];
            status = U_ZERO_ERROR;
            // Reset for each pair so that no state from a failed pair carries into the next.
            ucnv_reset(converter.get());
            const int32_t length = ucnv_toUChars(converter.get(), units, 4, pair, 2, &status);
            if (U_FAILURE(status) || length < 1 || length > 2) continue;
            UChar32 codePoint = 0;
            int32_t at = 0;
            U16_NEXT(units, at, length, codePoint);
            // One character of both bytes: not a lone lead byte followed by an ASCII one.
            if (at != length || codePoint < 0x80 || U_IS_SURROGATE(codePoint)) continue;
            codePoints[lead << 8 | trail] = static_cast<char32_t>(codePoint);
        }
    }
    return codePoints;
}

}  // namespace

const std::array<char32_t, 0x10000>& gbkPairCodePoints() {
    // A function-local static, so the build runs once even when the first calls come from several
    // threads.
    static const std::array<char32_t, 0x10000> table = pairCodePoints();
    return table;
}

}  // namespace zanbo
