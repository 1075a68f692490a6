// Loaded into the real zanbo executable with LD_PRELOAD by the install test: once the program's
// event loop first runs, it writes what the program tells the desktop about itself into the
// file named by ZANBO_PROBE_LOG, one "key=value" line each, then ends the program.
//   desktopFileName   the desktop entry the task bar matches the window to
//   applicationName   Qt's X11 window class (the second WM_CLASS string)
//   windowIconSizes   how many sizes the window icon offers
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void writeIdentity() {
    std::FILE* log = std::fopen(qPrintable(qEnvironmentVariable("ZANBO_PROBE_LOG")), "w");
    if (log != nullptr) {
        std::fprintf(log, "desktopFileName=%s\napplicationName=%s\nwindowIconSizes=%d\n",
                     qPrintable(QGuiApplication::desktopFileName()),
                     qPrintable(QGuiApplication::applicationName()),
                     static_cast<int>(QGuiApplication::windowIcon().availableSizes().size()));
        std::fclose(log);
    }
    std::_Exit(log != nullptr ? 0 : 1);
}

// Runs inside the QApplication constructor, before main has set anything: the timer fires in
// the first event loop, the address prompt's.
void startProbe() {
    QTimer::singleShot(0, QCoreApplication::instance(), writeIdentity);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
