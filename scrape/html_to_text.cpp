#include "html_to_text.h"

#include <string>
#include <utility>

#include "gbk.h"
#include "gbk_best_fit.h"
#include "inner_text_builder.h"
#include "markup_text.h"
#include "plain_chapter_text.h"

namespace zanbo {

namespace {

// Zero-width characters vanish in the conversion, and may uncover line breaks at either end.
Text toGbk(InnerTextBuilder&& text) {
    Text gbk = utf8ToGbkBestFit(std::move(text).finish());
    trimLineBreaks(gbk);
    return gbk;
}

}  // namespace

Text htmlToText(std::string_view fragment) {
    const std::string utf8 = gbkToUtf8(fragment);
    {
        InnerTextBuilder text(utf8.size());
        if (appendPlainChapterText(utf8, text)) return toGbk(std::move(text));
    }
    InnerTextBuilder text(utf8.size());
    appendMarkupText(utf8, text);
    return toGbk(std::move(text));
}

}  // namespace zanbo
