/*
 * Builds the site's template markers once, on the first call, and hands every caller the same
 * object. Markers written in plain ASCII are kept as they are, while those with Chinese text go
 * through utf8ToGbk so that they match GBK pages byte for byte.
 */
#include "workflow/site_markers.h"

#include "text/gbk.h"

namespace zanbo {

const SiteMarkers& siteMarkers() {
    // A function-local static is initialized once, safely even if threads race on the first call,
    // so each conversion runs once per process.
    static const SiteMarkers markers{
        .titleStart = "<h1>",
        .titleEnd = "</h1>",
        .authorStart = utf8ToGbk("者："),
        .authorEnd = "</p>",
        .chapterBlockStart = utf8ToGbk("<!--[这里可以写章节头部Html]-->"),
        .chapterBlockEnd = utf8ToGbk("<!--[这里可以写章节尾部Html]-->"),
        .linkStart = "<a href=\"",
        .linkEnd = "\"",
        .chapterTitleStart = "\">",
        .chapterTitleEnd = "</a>",
        .chapterBodyStart = "<div id=\"content\">",
        .chapterBodyEnd = "<script>read2();</script>",
        .placeholderNotices =
            {
                utf8ToGbk("章节内容正在手打中"),
                utf8ToGbk("正在手打中，请稍等片刻"),
                utf8ToGbk("内容更新后，请重新刷新页面"),
                utf8ToGbk("本章节内容正在更新中"),
                utf8ToGbk("本章尚未更新"),
            },
    };
    return markers;
}

}  // namespace zanbo
