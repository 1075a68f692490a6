#include <gtest/gtest.h>

#include <QApplication>

// GUI tests share one QApplication. Without a display they use Qt's offscreen platform, also
// when ctest lists them at build time.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
