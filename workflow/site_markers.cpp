#include "workflow/site_markers.h"

#include "text/gbk.h"

namespace zanbo {

const SiteMarkers& siteMarkers() {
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
    };
    return markers;
}

}  // namespace zanbo
