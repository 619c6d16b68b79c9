#pragma once
// Shared helpers for the test executables.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zmtest {

// Folder of committed fixtures (tests/fixtures).
QString fixturePath(const QString& relative);

// Reads a whole file; empty on failure.
QByteArray readAll(const QString& path);

// Writes a whole file; false on failure.
bool writeAll(const QString& path, const QByteArray& data);

// The settings root that every test executable points QSettings at.
QString settingsRoot();

} // namespace zmtest
