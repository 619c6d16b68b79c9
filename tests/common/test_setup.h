#pragma once
// Common start of every test executable: a private settings location, so that
// no test reads or writes the user's real settings.
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>

namespace zmtest {
inline QTemporaryDir& settingsDir() {
    static QTemporaryDir dir;
    return dir;
}
inline void isolateSettings() {
    const QByteArray root = settingsDir().path().toUtf8();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir().path() + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir().path() + "/config");
}
} // namespace zmtest
