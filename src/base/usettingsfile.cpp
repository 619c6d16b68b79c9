#include "base/usettingsfile.h"

#include "base/ovlang.h"
#include "base/uatomicfile.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <cerrno>

namespace {

#ifdef Q_OS_WIN
constexpr const char* kEol = "\r\n";
#else
constexpr const char* kEol = "\n";
#endif

// How long a write waits for another program that is writing the same file (QSettings takes the same
// lock file); past it the write goes ahead: the file is replaced whole either way.
constexpr int kLockWaitMs = 5000;

bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiLetterOrDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char hexUpper(uint v) {
    return "0123456789ABCDEF"[v & 0xF];
}

// ---------------------------------------------------------------------------------------------
// QSettings' INI form, as it writes it

// A key or section name: letters, digits, "_", "-" and "." as they are, "/" as a backslash, any
// other character as %XX (up to U+00FF) or %UXXXX.
void appendKey(const QString& key, QByteArray& out) {
    for (const QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if (isAsciiLetterOrDigit(ch) || ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hexUpper(ch >> 4);
            out += hexUpper(ch);
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexUpper(ch >> shift);
        }
    }
}

// A value's text: control characters, quotes and backslashes escaped, the rest in UTF-8 (Latin-1
// bytes stay \x escapes inside @ByteArray, @Variant and @DateTime); quoted when it holds ";", ","
// or "=" or begins or ends with a blank. A hex digit right after a numeric escape is escaped too,
// so that it is not read as part of it.
void appendValueText(const QString& str, QByteArray& out) {
    const bool utf8 =
        !(str.startsWith(QLatin1String("@ByteArray(")) || str.startsWith(QLatin1String("@Variant(")) ||
          str.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    bool quote = false;
    bool escapeHexDigit = false;
    for (qsizetype i = 0; i < str.size(); ++i) {
        const char16_t ch = str.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=') quote = true;
        if (escapeHexDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(uint(ch), 16);
            continue;
        }
        escapeHexDigit = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(uint(ch), 16);
                escapeHexDigit = true;
            } else if (!utf8) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate()) {
                out += QStringView(str).mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QStringView(str).mid(i, 1).toUtf8();
            }
        }
    }
    if (quote || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A value as the text QSettings stores for it: numbers and texts as they read ("@" doubled at the
// start, a text with a NUL as @String), byte arrays, rectangles, sizes and points in their own
// notation, anything else through QDataStream.
QString valueText(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(v.toByteArray()) + QLatin1Char(')');
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString s = v.toString();
        if (s.contains(QChar::Null)) return QStringLiteral("@String(") + s + QLatin1Char(')');
        if (s.startsWith(QLatin1Char('@'))) s.prepend(QLatin1Char('@'));
        return s;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        const bool dateTime = v.metaType().id() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QString::fromLatin1(a) +
               QLatin1Char(')');
    }
    }
}

// A list is its items' texts joined by ", "; an empty one is @Invalid(). A list of one item that is
// not a text list goes through QDataStream, so that it reads back as a list.
void appendValue(const QVariant& v, QByteArray& out) {
    const int type = v.metaType().id();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && v.toList().size() != 1)) {
        const QVariantList items = v.toList();
        if (items.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            appendValueText(valueText(items.at(i)), out);
        }
        return;
    }
    appendValueText(valueText(v), out);
}

} // namespace

QByteArray SettingsIniText(const QVariantMap& values) {
    // Sections in name order ([General], the keys without a group, first), and the keys of each in
    // name order.
    QMap<QString, QVariantMap> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray head;
        appendKey(section.key(), head);
        if (head.isEmpty())
            head = "[General]";
        else if (head.compare("general", Qt::CaseInsensitive) == 0)
            head = "[%General]";
        else
            head = '[' + head + ']';
        if (section != sections.cbegin()) out += kEol;
        out += head;
        out += kEol;
        for (auto it = section->cbegin(); it != section->cend(); ++it) {
            appendKey(it.key(), out);
            out += '=';
            appendValue(it.value(), out);
            out += kEol;
        }
    }
    return out;
}

QString SettingsFilePath(const QString& org, const QString& app) {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, org, app).fileName();
}

#ifdef Q_OS_WIN

// The registry changes one value at a time and never leaves a cut one.
bool WriteSettings(const QString& org, const QString& app, const TSettingsValues& values, QString& err) {
    err.clear();
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, org, app);
    for (const auto& [key, value] : values)
        s.setValue(key, value);
    s.sync();
    if (s.status() == QSettings::NoError) return true;
    err = FileErrorText(OV_TR("No se puede guardar el fichero %1: %2"), s.fileName(), FileErrorReason(0));
    return false;
}

#else

namespace {

QString readError(const QString& path, int err) {
    return FileErrorText(OV_TR("No se puede leer el fichero %1: %2"), path, FileErrorReason(err));
}

// The file's keys as QSettings reads them.
bool readSettingsFile(const QFileInfo& fi, QVariantMap& values, QString& err) {
    const QString path = fi.filePath();
    if (!fi.exists()) return true;
    if (fi.isDir()) {
        err = readError(path, EISDIR);
        return false;
    }
    // QSettings reads a file it cannot open as an empty one, which would then be written anew without
    // its keys; opening it here first tells why it cannot be read.
    QFile f(path);
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) {
        err = readError(path, errno);
        return false;
    }
    f.close();
    const QSettings s(path, QSettings::NativeFormat);
    if (s.status() == QSettings::AccessError) {
        err = readError(path, EACCES);
        return false;
    }
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return true;
}

} // namespace

bool WriteSettings(const QString& org, const QString& app, const TSettingsValues& values, QString& err) {
    err.clear();
    const QString path = SettingsFilePath(org, app);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        errno = 0;
        if (!QDir().mkpath(folder)) {
            err = FileErrorText(OV_TR("No se puede crear el fichero %1: %2"), path, FileErrorReason(errno));
            return false;
        }
    }
    // A lock that cannot be made (a read-only folder, a full disk) stops nothing here: the write
    // itself then fails and says why.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.tryLock(kLockWaitMs);

    const QFileInfo before(path);
    QVariantMap merged;
    if (!readSettingsFile(before, merged, err)) return false;
    bool changed = !before.exists();
    for (const auto& [key, value] : values) {
        const auto it = merged.constFind(key);
        if (it == merged.cend()) {
            changed = true;
        } else {
            QByteArray was, now;
            appendValue(*it, was);
            appendValue(value, now);
            changed = changed || was != now;
        }
        merged.insert(key, value);
    }
    // Nothing new to store: the file is not touched, full disk or not.
    if (!changed) return true;

    const bool existed = before.exists();
    const qint64 sizeBefore = existed ? before.size() : -1;
    const QDateTime timeBefore = existed ? before.lastModified() : QDateTime();
    // A new file may come to hold the update server's credentials: its owner alone reads it.
    if (!SaveFileAtomically(path, SettingsIniText(merged), err, true)) return false;

    // QSettings keeps what it read of a file until the file's size or modification time (to the
    // millisecond) changes; a rewrite of the same size within the same millisecond would go unseen.
    const QFileInfo after(path);
    if (existed && after.size() == sizeBefore && after.lastModified() == timeBefore) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            f.setFileTime(timeBefore.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return true;
}

#endif
