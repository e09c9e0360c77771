#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names: no toolkit start-up (a first font scan can be slow).
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Runs outside CTest, whose environment sets it, never reach for a display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // What the program remembers goes to a folder of this run, not to the user's settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    return RUN_ALL_TESTS();
}
