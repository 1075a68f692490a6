#include "app/book_url_prompt.h"

#include <QString>

#include "app/input_box.h"
#include "text/gbk.h"

namespace zanbo {

void promptForBookUrl(BookState& book) {
    const QString prompt = QStringLiteral("请输入小说网址!");
    // A reserved example host: the real site's address is no part of the program.
    const QString sampleAddress = QStringLiteral("http://www.example.com/book/2/2593/");
    while (book.bookUrl.empty()) {
        if (const auto answer = InputBox::ask(prompt, sampleAddress)) {
            book.bookUrl = utf8ToGbk(answer->toStdString());
        }
    }
}

}  // namespace zanbo
