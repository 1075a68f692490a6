#include "workflow/user_messages.h"

#include "text/gbk.h"

namespace zanbo {

const UserMessages& userMessages() {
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

}  // namespace zanbo
