#include "html_to_text.h"

#include <string>
#include <utility>

#include "body_fragment.h"
#include "gbk.h"
#include "inner_text_builder.h"
#include "markup_depth.h"
#include "plain_chapter_text.h"
#include "rendered_text.h"

namespace zanbo {

Text htmlToText(std::string_view fragment) {
    const std::string utf8 = gbkToUtf8(fragment);
    {
        InnerTextBuilder text(utf8.size());
        if (appendPlainChapterText(utf8, text)) return utf8ToGbk(std::move(text).finish());
    }
    const std::optional<std::string> flattened = flattenDeepMarkup(utf8);
    const BodyFragment parsed(flattened ? *flattened : utf8);
    InnerTextBuilder text(utf8.size());
    appendRenderedText(parsed.root(), text);
    return utf8ToGbk(std::move(text).finish());
}

}  // namespace zanbo
