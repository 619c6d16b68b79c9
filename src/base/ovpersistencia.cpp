#include "base/ovpersistencia.h"

#include "base/usettingsfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

TOvPersistencia::TOvPersistencia(const QString& formName)
    : FAppName(DetectAppName()), FFormName(SanitizeName(formName)) {
    Load();
}

TOvPersistencia::~TOvPersistencia() {
    if (FDirty) Save();
}

QString TOvPersistencia::SanitizeName(const QString& name) {
    QString s = name.trimmed();
    if (s.isEmpty()) return QStringLiteral("App");
    static const QString bad = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : s)
        if (bad.contains(c)) c = QLatin1Char('_');
    return s;
}

QString TOvPersistencia::DetectAppName() {
    QString name;
    if (QCoreApplication::instance())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().trimmed();
    return SanitizeName(name);
}

QString TOvPersistencia::GroupOf(const QString& formName) {
    return QStringLiteral("FORMS/") + SanitizeName(formName);
}

int TOvPersistencia::IndexOf(const QString& tag) const {
    for (int i = 0; i < FValues.size(); ++i)
        if (FValues[i].first.compare(tag, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TOvPersistencia::Load() {
    FValues.clear();
    FDirty = false;
    // The store's own keys: those right under its group, not those of a group within it.
    const QString group = GroupOf(FFormName) + QLatin1Char('/');
    const QVariantMap all = ReadSettings(QString::fromLatin1(C_REG_COMPANY), FAppName);
    for (auto it = all.lowerBound(group); it != all.cend() && it.key().startsWith(group); ++it) {
        const QString key = it.key().mid(group.size());
        if (key.contains(QLatin1Char('/'))) continue;
        const QVariant& v = it.value();
        QString text;
        switch (v.typeId()) {
        case QMetaType::QString:
            text = v.toString();
            break;
        case QMetaType::QByteArray:
            text = QString::fromUtf8(v.toByteArray());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            text = QString::number(v.toLongLong());
            break;
        default:
            continue; // other kinds of value are not ours
        }
        if (IndexOf(key) < 0) FValues.append({key, text});
    }
}

bool TOvPersistencia::Save() {
    const QString group = GroupOf(FFormName) + QLatin1Char('/');
    TSettingsValues values;
    for (const auto& kv : FValues)
        if (!kv.first.isEmpty()) values.append({group + kv.first, kv.second});
    if (!WriteSettings(QString::fromLatin1(C_REG_COMPANY), FAppName, values, FError)) return false;
    FDirty = false;
    return true;
}

bool TOvPersistencia::GetValue(const QString& tag, QString& value) const {
    const int i = IndexOf(tag);
    if (i < 0) {
        value.clear();
        return false;
    }
    value = FValues[i].second;
    return true;
}

void TOvPersistencia::SetValue(const QString& tag, const QString& value) {
    if (tag.trimmed().isEmpty()) return;
    const int i = IndexOf(tag);
    if (i < 0)
        FValues.append({tag, value});
    else
        FValues[i].second = value;
    FDirty = true;
}

bool TOvPersistencia::PersistOne(const QString& tag, const QString& value) {
    // Keep the letter case the name already has in the store, so that no twin key appears.
    const int i = IndexOf(tag);
    const QString name = i >= 0 ? FValues[i].first : tag;
    return WriteSettings(QString::fromLatin1(C_REG_COMPANY), FAppName,
                         {{GroupOf(FFormName) + QLatin1Char('/') + name, value}}, FError);
}

bool TOvPersistencia::SaveDataString(const QString& tag, const QString& value) {
    if (tag.trimmed().isEmpty()) return true;
    SetValue(tag, value);
    const bool ok = PersistOne(tag, value);
    FDirty = false;
    return ok;
}

QString TOvPersistencia::ReadDataString(const QString& tag, const QString& def) const {
    QString v;
    return GetValue(tag, v) ? v : def;
}

bool TOvPersistencia::SaveDataInteger(const QString& tag, qint64 value) {
    return SaveDataString(tag, QString::number(value));
}

qint64 TOvPersistencia::ReadDataInteger(const QString& tag, qint64 def) const {
    QString v;
    if (!GetValue(tag, v) || v.isEmpty()) return def;
    bool ok = false;
    const qint64 n = v.trimmed().toLongLong(&ok);
    return ok ? n : def;
}

bool TOvPersistencia::SaveDataBoolean(const QString& tag, bool value) {
    return SaveDataString(tag, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TOvPersistencia::ReadDataBoolean(const QString& tag, bool def) const {
    QString v;
    if (!GetValue(tag, v) || v.isEmpty()) return def;
    const QString t = v.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
           t == QLatin1String("s") || t == QLatin1String("y");
}

bool TOvPersistencia::HasSavedFormBounds() const {
    return ReadDataInteger(QString::fromLatin1(C_TAG_WIDTH), 0) > 0 &&
           ReadDataInteger(QString::fromLatin1(C_TAG_HEIGHT), 0) > 0;
}
