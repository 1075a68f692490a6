/*
 * Keeps which kinds of fetch warning came up as atomic flags, so note can be called from any
 * thread, and print later writes one line for each kind seen, however often it was noted.
 */
#include "cli/session_warnings.h"

#include "cli/terminal_text.h"

namespace zanbo {

void SessionWarnings::note(FetchWarning warning) {
    switch (warning) {
        case FetchWarning::CookieFileUnusable:
            cookieFileUnusable_ = true;
            break;
        case FetchWarning::CacheUnusable:
            cacheUnusable_ = true;
            break;
    }
}

void SessionWarnings::print(std::ostream& out, const std::filesystem::path& cookieFile,
                            const std::filesystem::path& cacheDirectory) const {
    if (cookieFileUnusable_) {
        // The path passes through printableText, so control characters in it never reach the
        // terminal.
        out << "警告：无法保存Cookie，本次的Cookie不会留到下次："
            << printableText(cookieFile.string()) << std::endl;
    }
    if (cacheUnusable_) {
        out << "警告：无法使用响应缓存，页面未能缓存：" << printableText(cacheDirectory.string())
            << std::endl;
    }
}

}  // namespace zanbo
