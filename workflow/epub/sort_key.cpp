#include "workflow/epub/sort_key.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <utility>

namespace zanbo {
namespace {

// Building the transliterator reads its rules, which takes far longer than using it, so one is
// kept; it is not safe for two threads at once.
std::mutex transliteratorMutex;

icu::Transliterator* spelling() {
    static const std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "Any-Latin; Latin-ASCII; Lower", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return transliterator.get();
}

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string sortKey(std::string_view utf8) {
    std::string spelled;
    {
        std::lock_guard lock(transliteratorMutex);
        icu::Transliterator* transliterator = spelling();
        if (transliterator == nullptr) return {};
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(
            icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
        transliterator->transliterate(text);
        text.toUTF8String(spelled);
    }
    std::string key;
    bool gap = false;
    for (const char c : spelled) {
        if (!isKeyCharacter(c)) {
            gap = !key.empty();
            continue;
        }
        if (gap) key += ' ';
        gap = false;
        key += c;
    }
    return key;
}

}  // namespace zanbo
