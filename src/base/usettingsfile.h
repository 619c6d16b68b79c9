#pragma once
// The settings files: the organisation's "Zandor Manager.conf" (its update server, the keys that
// check the control file and encrypt error reports, its company details, and the program's layouts
// and defaults), which administrators write by hand, and the per-form store (the interface language,
// remembered folders, window bounds).
//
// Reading. The files are INI text in QSettings' form, and every value QSettings wrote (earlier
// versions of the program wrote the files through it) reads here as QSettings reads it; a list, which
// the program never stores, reads as its text. What an administrator writes by hand reads as written,
// where QSettings would read something else:
//   - a comma is part of the text ("Calle Mayor, 1"), never the separator of a list;
//   - a double quote is part of the text ("zan"dor"), unless it opens and closes the whole value
//     ("Ovelta; S.L." in quotes reads without them, as QSettings reads it);
//   - a value ends with its line: a quote never carries it on over the keys and sections that follow.
// A line ending in a backslash still goes on in the next one, a backslash still starts an escape
// ("\\", "\n", "\"") and a semicolon outside quotes still starts a comment, as in QSettings.
//
// Writing. A change is applied to the file as it reads here, the whole file is serialised in
// QSettings' own INI form (sections, key order, quoting and escapes as QSettings writes them) and
// committed through the atomic writer, so that every value, the hand-written ones too, reads the same
// after the write. QSettings' own writing is not used, because it replaces the file even when its
// last flush wrote only part of the data: a full disk, a file-size limit or an I/O error then leave a
// cut file. When the write cannot complete, the older file stays byte for byte, no temporary file is
// left beside it, and the message says why in the interface language with the path and the system's
// reason.
//
// On Windows the settings are the registry, which keeps every value as it was written: QSettings
// reads and writes it there.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A value in one of QSettings' QDataStream forms ("@Variant(...)", "@DateTime(...)"), kept as its text
// and written back as it stands. The program stores no such value, and decoding one that was written
// by hand or damaged could ask for any amount of memory.
struct TSettingsSerialised {
    QString Text;
    bool operator==(const TSettingsSerialised&) const = default;
};
Q_DECLARE_METATYPE(TSettingsSerialised)

// Keys as QSettings names them ("Group/Name"), with their values.
using TSettingsValues = QList<QPair<QString, QVariant>>;

// The file behind QSettings(NativeFormat, UserScope, org, app).
QString SettingsFilePath(const QString& org, const QString& app);

// Every key of a settings file's text with its value, read as described above: texts as QString,
// QSettings' "@" forms as their values (byte arrays, rectangles...), its QDataStream forms as
// TSettingsSerialised.
QVariantMap ParseSettingsIni(const QByteArray& text);
// Every key of the user's settings of org/app with its value; a file that is absent or cannot be read
// reads as empty (each value then takes its default).
QVariantMap ReadSettings(const QString& org, const QString& app);
// The text of one value, or def when the key is absent or its value is no text.
QString SettingText(const QVariantMap& values, const QString& key, const QString& def = {});

// Stores the values in the user's settings of org/app at once, every other key of the file keeping its
// value. False, with the message in err, when the file cannot be read or written; the file is then as
// it was.
bool WriteSettings(const QString& org, const QString& app, const TSettingsValues& values, QString& err);

// The text QSettings writes for these keys: the sections in name order ([General], the keys without a
// group, first), the keys of each in name order.
QByteArray SettingsIniText(const QVariantMap& values);
