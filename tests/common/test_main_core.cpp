/*
 * Starts a console test executable: Google Test takes its own options, the application gets its
 * names and a private settings location, then every test runs.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "common/test_setup.h"
#include "common/testutil.h"

QString zmtest::settingsRoot() { return settingsDir().path(); }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    zmtest::isolateSettings();
    return RUN_ALL_TESTS();
}
