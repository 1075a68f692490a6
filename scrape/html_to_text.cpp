#include "html_to_text.h"

#include <string>
#include <utility>

#include "gbk.h"
#include "gbk_best_fit.h"
#include "inner_text_builder.h"
#include "markup_text.h"
#include "plain_chapter_text.h"

namespace zanbo {

Text htmlToText(std::string_view fragment) {
    const std::string utf8 = gbkToUtf8(fragment);
    {
        InnerTextBuilder text(utf8.size());
        if (appendPlainChapterText(utf8, text)) return utf8ToGbkBestFit(std::move(text).finish());
    }
    InnerTextBuilder text(utf8.size());
    appendMarkupText(utf8, text);
    return utf8ToGbkBestFit(std::move(text).finish());
}

}  // namespace zanbo
