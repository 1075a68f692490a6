#include "html/html_to_text.h"

#include <string>
#include <utility>

#include "html/parsed_text.h"
#include "html/text_layout.h"
#include "html/text_with_breaks.h"
#include "text/gbk.h"
#include "text/gbk_best_fit.h"

namespace zanbo {

namespace {

// Zero-width characters vanish in the conversion, and may uncover line breaks at either end.
Text toGbk(TextLayout&& text) {
    Text gbk = utf8ToGbkBestFit(std::move(text).finish());
    trimLineBreaks(gbk);
    return gbk;
}

}  // namespace

Text htmlToText(std::string_view fragment) {
    const std::string utf8 = gbkToUtf8(fragment);
    {
        TextLayout text(utf8.size());
        if (appendTextWithBreaks(utf8, text)) return toGbk(std::move(text));
    }
    TextLayout text(utf8.size());
    appendParsedText(utf8, text);
    return toGbk(std::move(text));
}

}  // namespace zanbo
