#pragma once
// The settings files, changed whole or not at all: the organisation's "Zandor Manager.conf" (its
// update server, the keys that check the control file and encrypt error reports, its company details,
// and the program's layouts and defaults) and the per-form store (the interface language, remembered
// folders, window bounds).
//
// QSettings reads them, and nothing here changes how: files written by earlier versions, and by hand,
// read as they always did. QSettings' own writing is not used, because it replaces the file even when
// its last flush wrote only part of the data: a full disk, a file-size limit or an I/O error then leave
// a cut file, and with it the update check, the support key and the language are gone. Instead a
// change is applied to the file as QSettings reads it, the whole file is serialised here in QSettings'
// own INI form (sections, key order, quoting and escapes as QSettings writes them) and committed
// through the atomic writer. When the write cannot complete, the older file stays byte for byte, no
// temporary file is left beside it, and the message says why in the interface language with the path
// and the system's reason.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Keys as QSettings names them ("Group/Name"), with their values.
using TSettingsValues = QList<QPair<QString, QVariant>>;

// The file behind QSettings(NativeFormat, UserScope, org, app).
QString SettingsFilePath(const QString& org, const QString& app);

// Stores the values in the user's settings of org/app at once, every other key of the file keeping its
// value. False, with the message in err, when the file cannot be read or written; the file is then as
// it was.
bool WriteSettings(const QString& org, const QString& app, const TSettingsValues& values, QString& err);

// The text QSettings writes for these keys: the sections in name order ([General], the keys without a
// group, first), the keys of each in name order.
QByteArray SettingsIniText(const QVariantMap& values);
