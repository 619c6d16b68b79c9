/*
 * Checks that the test harness points QSettings at a file under its temporary settings root.
 */
#include <gtest/gtest.h>
#include <QSettings>
#include "common/testutil.h"

TEST(TestHarness, SettingsLiveInTemporaryFolder) {
    QSettings s;
    s.setValue("probe", 1);
    s.sync();
    EXPECT_TRUE(s.fileName().startsWith(zmtest::settingsRoot())) << s.fileName().toStdString();
}
