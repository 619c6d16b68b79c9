/*
 * Starts a widget test executable: the offscreen platform unless QT_QPA_PLATFORM names one, the
 * program's indicator palettes, application names and private settings, then every test.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "common/test_setup.h"
#include "common/testutil.h"
#include "forms/ovindicators.h"

QString zmtest::settingsRoot() {
    return settingsDir().path();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Set before QApplication exists, since its constructor loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program's application object does.
    OvInstallIndicatorPalettes();
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    zmtest::isolateSettings();
    return RUN_ALL_TESTS();
}
