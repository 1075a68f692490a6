/*
 * Starts the program and wires its parts together: the Qt application with its identity and icon,
 * the process-wide curl object, the book state with an exit hook that releases it, a fetch session
 * with the user's cookie file and cache folder, and then the window and a workflow bound to the
 * book, window and fetcher. The handlers set the order: the address is asked for before the window
 * shows, the index loads on first activation, and the buttons and row changes drive preload,
 * export and chapter display.
 */
#include <QApplication>
#include <QIcon>

#include "app/book_url_prompt.h"
#include "app/main_window.h"
#include "app/process_lifecycle.h"
#include "fetch/curl_global.h"
#include "fetch/page_fetch.h"
#include "workflow/book_state.h"
#include "workflow/book_workflow.h"
#include "workflow/user_folders.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The X11 window class and the Wayland app id: the task bar matches them to the desktop entry.
    QApplication::setApplicationName(QStringLiteral(ZANBO_APP_ID));
    QApplication::setDesktopFileName(QStringLiteral(ZANBO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zanbo.png")));
    // Locals are destroyed in reverse order, so the curl object outlives the fetch session
    // declared after it.
    const zanbo::CurlGlobal curl;
    zanbo::BookState book;
    const zanbo::ExitHook exitHook([&book] { zanbo::releaseBookState(book); });
    const zanbo::UserFolders user = zanbo::currentUserFolders();
    zanbo::FetchSession fetcher(zanbo::cookieFilePath(user),
                                {.cacheDirectory = zanbo::responseCacheDirectory(user)});

    zanbo::MainWindow window;
    zanbo::BookWorkflow workflow(book, window, fetcher, zanbo::programDirectory());
    workflow.setExportFallback(user);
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
