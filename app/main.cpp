#include <QApplication>
#include <QIcon>

#include "book_state.h"
#include "book_url_prompt.h"
#include "book_workflow.h"
#include "curl_global.h"
#include "main_window.h"
#include "page_fetch.h"
#include "process_lifecycle.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The X11 window class and the Wayland app id: the task bar matches them to the desktop entry.
    QApplication::setApplicationName(QStringLiteral(ZANBO_APP_ID));
    QApplication::setDesktopFileName(QStringLiteral(ZANBO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zanbo.png")));
    const zanbo::CurlGlobal curl;
    zanbo::BookState book;
    const zanbo::ExitHook exitHook([&book] { zanbo::releaseBookState(book); });
    zanbo::FetchSession fetcher(zanbo::defaultCookieFilePath(),
                                {.cacheDirectory = zanbo::defaultCacheDirectory()});

    zanbo::MainWindow window;
    zanbo::BookWorkflow workflow(book, window, fetcher, zanbo::programDirectory());
    workflow.setExportFallback(zanbo::currentUserFolders());
    window.setHandlers({
        .created = [&book] { zanbo::promptForBookUrl(book); },
        .firstActivated = [&workflow] { workflow.loadBookIndex(); },
        .preloadClicked = [&workflow] { workflow.preloadChapters(); },
        .exportClicked = [&workflow] { workflow.exportBook(); },
        .currentRowChanged = [&workflow] { workflow.showChapterText(); },
    });
    window.open();
    window.runMessageLoop();
    return 0;
}
