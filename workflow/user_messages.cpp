/*
 * Holds the program's messages, converted to GBK once, and describes why a chapter lacks its text.
 * chapterOutcomeText picks a phrase by the chapter's kind. For a failed fetch or a failed refresh
 * it adds fetchOutcomeText's account of how the fetch ended, which for an HTTP status also gives
 * the site's requested wait when one came. Each phrase pairs a Chinese wording with an English one
 * in parentheses.
 */
#include "workflow/user_messages.h"

#include <string>

#include "text/gbk.h"

namespace zanbo {

namespace {

// How a fetch failed, in a few words; empty for one that did not.
Text fetchOutcomeText(const FetchOutcome& outcome) {
    using Kind = FetchOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Done:
            return {};
        case Kind::HttpStatus: {
            // Example: status 503 with a retryAfter whose count is 30 gives "HTTP 503" followed by
            // the wait clause naming 30 in both languages.
            Text words = "HTTP " + std::to_string(outcome.httpStatus);
            if (const auto wait = outcome.retryAfter) {
                const std::string seconds = std::to_string(wait->count());
                words +=
                    utf8ToGbk("，站点要求等待 " + seconds + " 秒 (retry after " + seconds + " s)");
            }
            return words;
        }
        case Kind::CouldNotConnect:
            return utf8ToGbk("无法解析或连接站点 (could not resolve or connect)");
        case Kind::TimedOut:
            return utf8ToGbk("超时 (timed out)");
        case Kind::TlsRefused:
            return utf8ToGbk("站点证书被拒绝 (TLS refused)");
        case Kind::TooLarge:
            return utf8ToGbk("页面过大 (too large)");
        case Kind::BodyCutOff:
            return utf8ToGbk("页面传输中断 (body cut off)");
        case Kind::TooManyRedirects:
            return utf8ToGbk("重定向过多 (too many redirects)");
        case Kind::Cancelled:
            return utf8ToGbk("已取消 (cancelled)");
    }
    // Reached only for a kind outside the listed cases, which then reads as no failure.
    return {};
}

}  // namespace

const UserMessages& userMessages() {
    // Built on the first call and shared afterward, so each utf8ToGbk conversion happens once.
    static const UserMessages texts{
        .titleLabel = utf8ToGbk("书名："),
        .authorLabel = utf8ToGbk("\r\n作者："),
        .captionSeparator = "-",
        .doneMark = utf8ToGbk("√"),
        .failedMark = utf8ToGbk("×"),
        .preloadFirst = utf8ToGbk("请先预载,再导出!"),
        .exportDone = utf8ToGbk("导出成功!"),
        .exportFailed = utf8ToGbk("导出失败!"),
        .emptyChaptersBefore = utf8ToGbk("\r\n其中"),
        .emptyChaptersAfter = utf8ToGbk("章内容为空,可再次预载后重新导出。"),
        .exportedToBefore = "\r\n",
    };
    return texts;
}

Text chapterOutcomeText(const ChapterOutcome& outcome) {
    switch (outcome.kind) {
        case ChapterOutcome::Kind::HasText:
            return {};
        case ChapterOutcome::Kind::RefreshFailed:
            // A refreshed chapter keeps its old text, yet this result is never empty: the prefix
            // is followed by the fetch's reason.
            return utf8ToGbk("刷新失败，沿用已存内容 (refresh failed, kept copy)：") +
                   fetchOutcomeText(outcome.fetch);
        case ChapterOutcome::Kind::NoChapterText:
            return utf8ToGbk("页面中没有章节正文 (no chapter text)");
        case ChapterOutcome::Kind::Placeholder:
            return utf8ToGbk("站点尚未录入本章，只有占位提示 (placeholder: not typed in yet)");
        case ChapterOutcome::Kind::FetchFailed:
            return fetchOutcomeText(outcome.fetch);
    }
    // Reached only for a kind outside the listed cases, giving no text.
    return {};
}

}  // namespace zanbo
