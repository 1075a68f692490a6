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

// Each stage's input goes as soon as the next stage has it: the largest pages would otherwise
// hold the fragment, its UTF-8 form, the laid-out text and the result all at once.
Text utf8HtmlToText(std::string utf8) {
    std::string laidOut;
    bool done = false;
    {
        TextLayout text(utf8.size());
        if (appendTextWithBreaks(utf8, text)) {
            laidOut = std::move(text).finish();
            done = true;
        }
    }
    if (!done) {
        TextLayout text(utf8.size());
        appendParsedText(utf8, text);
        laidOut = std::move(text).finish();
    }
    std::string().swap(utf8);
    Text gbk = utf8ToGbkBestFit(laidOut);
    std::string().swap(laidOut);
    trimLineBreaks(gbk);
    return gbk;
}

}  // namespace

Text htmlToText(std::string_view fragment) {
    return utf8HtmlToText(gbkToUtf8(fragment));
}

Text htmlToTextReleasing(Text fragment) {
    std::string utf8 = gbkToUtf8(fragment);
    Text().swap(fragment);
    return utf8HtmlToText(std::move(utf8));
}

}  // namespace zanbo
