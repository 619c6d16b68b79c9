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
#include <QStringDecoder>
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
// notation, anything else through QDataStream (a value read in that form as it was read).
QString valueText(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<TSettingsSerialised>())
        return v.value<TSettingsSerialised>().Text;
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

// ---------------------------------------------------------------------------------------------
// Reading: QSettings' INI form, with what is written by hand read as written

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

bool isIniSpace(char c) {
    return c == ' ' || c == '\t' || isLineBreak(c);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The position after the line break at i, one whichever its form ("\n", "\r", "\r\n" or "\n\r", as
// QSettings counts them), so that a file reads alike whatever its line ends.
qsizetype lineBreakEnd(QByteArrayView text, qsizetype i) {
    ++i;
    if (i < text.size() && isLineBreak(text[i]) && text[i] != text[i - 1]) ++i;
    return i;
}

// The position after the escape whose backslash is at i: the backslash and the character it escapes,
// or the line break it escapes (the value goes on in the next line).
qsizetype escapeEnd(QByteArrayView text, qsizetype i) {
    if (i + 1 >= text.size()) return text.size();
    return isLineBreak(text[i + 1]) ? lineBreakEnd(text, i + 1) : i + 2;
}

// The position of the double quote that closes the one at `open`, escapes skipped; -1 when its line
// (with the lines an escaped line break joins to it) has none, and the quote at `open` is then an
// ordinary character.
qsizetype closingQuote(QByteArrayView text, qsizetype open) {
    for (qsizetype i = open + 1; i < text.size() && !isLineBreak(text[i]);) {
        if (text[i] == '\\') {
            i = escapeEnd(text, i);
            continue;
        }
        if (text[i] == '"') return i;
        ++i;
    }
    return -1;
}

// The position after the character at i, an escape counted as one (escapeEnd), and so a pair of
// quotes with all they hold.
qsizetype stepOver(QByteArrayView text, qsizetype i) {
    if (text[i] == '\\') return escapeEnd(text, i);
    if (text[i] == '"') {
        const qsizetype close = closingQuote(text, i);
        if (close >= 0) return close + 1;
    }
    return i + 1;
}

// The file's logical lines, without their comments. A line ends where its physical line ends, unless
// a backslash escapes the line break (the next line then goes on with it, as QSettings reads it); a
// double quote never carries a line on. A ";" outside a pair of quotes starts a comment that runs to
// the end of its physical line.
QList<QByteArrayView> iniLines(QByteArrayView data) {
    QList<QByteArrayView> lines;
    qsizetype i = 0;
    const qsizetype n = data.size();
    while (i < n) {
        while (i < n && isIniSpace(data[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !isLineBreak(data[i]) && data[i] != ';')
            i = stepOver(data, i);
        if (i > start) lines.append(data.sliced(start, i - start));
        while (i < n && !isLineBreak(data[i]))
            ++i;
    }
    return lines;
}

// Where a line's key ends: its first "=" outside a pair of quotes; -1 when there is none.
qsizetype equalsOf(QByteArrayView line) {
    for (qsizetype i = 0; i < line.size(); i = stepOver(line, i))
        if (line[i] == '=') return i;
    return -1;
}

// A key or section name: "\" is "/", %XX and %UXXXX are characters, and a line break an escape carried
// into it is "\n" whichever its form.
QString unescapedKey(QByteArrayView raw) {
    QByteArray lf;
    if (raw.contains('\r')) {
        for (qsizetype i = 0; i < raw.size();) {
            if (isLineBreak(raw[i])) {
                lf += '\n';
                i = lineBreakEnd(raw, i);
            } else {
                lf += raw[i++];
            }
        }
        raw = lf;
    }
    const QString key = QString::fromUtf8(raw);
    QString out;
    out.reserve(key.size());
    for (qsizetype i = 0; i < key.size();) {
        const QChar ch = key.at(i);
        if (ch == QLatin1Char('\\')) {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != QLatin1Char('%') || i == key.size() - 1) {
            out += ch;
            ++i;
            continue;
        }
        const bool wide = key.at(i + 1) == QLatin1Char('U');
        const qsizetype first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = false;
        const ushort code =
            first + digits <= key.size() ? QStringView(key).mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// A value's text with its escapes read: \a \b \f \n \r \t \v \" \? \' \\, \x and hexadecimal digits,
// \ and octal digits, a backslash before a line break joins the lines, before any other character
// drops it. Outside quotes the blanks at the end go, except those an escape wrote.
QString unescapedText(QByteArrayView raw, bool chopBlanks) {
    QString out;
    // One decoder for the whole value, as QSettings reads it; a U+FEFF at its start is a character of
    // the value, not a byte-order mark (the file's own mark is skipped before its first line).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    qsizetype keep = 0; // blanks before this position stay
    qsizetype i = 0;
    const qsizetype n = raw.size();
    while (i < n) {
        if (raw[i] != '\\') {
            qsizetype j = i + 1;
            while (j < n && raw[j] != '\\')
                ++j;
            out += utf8(raw.sliced(i, j - i));
            i = j;
            continue;
        }
        if (++i >= n) break;
        const char c = raw[i++];
        static constexpr char kSimple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                              {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                              {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        bool simple = false;
        for (const auto& e : kSimple)
            if (c == e[0]) {
                out += QLatin1Char(e[1]);
                simple = true;
                break;
            }
        if (!simple) {
            if (c == 'x' && i < n && hexValue(raw[i]) >= 0) {
                char16_t v = 0;
                while (i < n && hexValue(raw[i]) >= 0)
                    v = char16_t((v << 4) + hexValue(raw[i++]));
                out += QChar(v);
            } else if (octValue(c) >= 0) {
                char16_t v = char16_t(octValue(c));
                while (i < n && octValue(raw[i]) >= 0)
                    v = char16_t((v << 3) + octValue(raw[i++]));
                out += QChar(v);
            } else if (isLineBreak(c)) {
                i = lineBreakEnd(raw, i - 1);
            }
        }
        keep = out.size();
    }
    if (chopBlanks) {
        qsizetype end = out.size();
        while (end > keep && (out.at(end - 1) == QLatin1Char(' ') || out.at(end - 1) == QLatin1Char('\t')))
            --end;
        out.truncate(end);
    }
    return out;
}

// QSettings' "@" forms: @ByteArray(), @String(), @Rect(), @Size(), @Point(), @Invalid(), and
// @Variant() and @DateTime() kept as they stand; "@@" stands for a text that begins with "@".
QVariant variantOf(const QString& s) {
    if (!s.startsWith(QLatin1Char('@'))) return s;
    if (s.endsWith(QLatin1Char(')'))) {
        const auto args = [&](qsizetype open) {
            return QStringView(s).sliced(open + 1, s.size() - open - 2).toString().split(QLatin1Char(' '));
        };
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(s).sliced(11).chopped(1).toLatin1();
        if (s.startsWith(QLatin1String("@String("))) return QStringView(s).sliced(8).chopped(1).toString();
        if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime(")))
            return QVariant::fromValue(TSettingsSerialised{s});
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = args(5);
            if (a.size() == 4) return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (s.startsWith(QLatin1String("@Size("))) {
            const QStringList a = args(5);
            if (a.size() == 2) return QSize(a[0].toInt(), a[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            const QStringList a = args(6);
            if (a.size() == 2) return QPoint(a[0].toInt(), a[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (s.startsWith(QLatin1String("@@"))) return s.mid(1);
    return s;
}

// A value as written: a value wholly in quotes is their content, escapes read; any other is its text,
// escapes read, its commas and quotes kept.
QVariant valueOf(QByteArrayView raw) {
    qsizetype b = 0, e = raw.size();
    while (b < e && (raw[b] == ' ' || raw[b] == '\t'))
        ++b;
    while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t'))
        --e;
    const QByteArrayView v = raw.sliced(b, e - b);
    if (v.size() >= 2 && v.front() == '"' && closingQuote(v, 0) == v.size() - 1)
        return variantOf(unescapedText(v.sliced(1, v.size() - 2), false));
    return variantOf(unescapedText(raw.sliced(b), true));
}

} // namespace

QVariantMap ParseSettingsIni(const QByteArray& text) {
    QByteArrayView data(text);
    if (data.startsWith("\xef\xbb\xbf")) data = data.sliced(3);
    // A section given twice is one section; the sections are read in name order ([General] first)
    // and a key given twice keeps its last value, as QSettings reads them.
    QMap<QString, QList<QByteArrayView>> sections;
    QString section;
    for (const QByteArrayView line : iniLines(data)) {
        if (line.front() != '[') {
            sections[section].append(line);
            continue;
        }
        const qsizetype close = line.indexOf(']');
        const QByteArrayView head = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed();
        if (head.compare("general", Qt::CaseInsensitive) == 0)
            section.clear();
        else if (head.compare("%general", Qt::CaseInsensitive) == 0)
            section = QString::fromLatin1(head.sliced(1)) + QLatin1Char('/');
        else
            section = unescapedKey(head) + QLatin1Char('/');
    }
    QVariantMap values;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        for (const QByteArrayView line : it.value()) {
            const qsizetype equals = equalsOf(line);
            if (equals < 0) continue; // a line without "=" says nothing
            const QString key = unescapedKey(line.first(equals).trimmed());
            if (!key.isEmpty()) values.insert(it.key() + key, valueOf(line.sliced(equals + 1)));
        }
    return values;
}

QString SettingText(const QVariantMap& values, const QString& key, const QString& def) {
    const auto it = values.constFind(key);
    if (it == values.cend() || !it->isValid() || !it->canConvert<QString>()) return def;
    return it->toString();
}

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

QVariantMap ReadSettings(const QString& org, const QString& app) {
    const QSettings s(QSettings::NativeFormat, QSettings::UserScope, org, app);
    QVariantMap values;
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

#else

namespace {

QString readError(const QString& path, int err) {
    return FileErrorText(OV_TR("No se puede leer el fichero %1: %2"), path, FileErrorReason(err));
}

// The file's keys as they read. An absent file has none; one that cannot be read is an error, so that
// it is never written anew without its keys.
bool readSettingsFile(const QFileInfo& fi, QVariantMap& values, QString& err) {
    const QString path = fi.filePath();
    if (!fi.exists()) return true;
    if (fi.isDir()) {
        err = readError(path, EISDIR);
        return false;
    }
    QFile f(path);
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) {
        err = readError(path, errno);
        return false;
    }
    errno = 0;
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        err = readError(path, errno ? errno : EIO);
        return false;
    }
    values = ParseSettingsIni(text);
    return true;
}

} // namespace

QVariantMap ReadSettings(const QString& org, const QString& app) {
    QVariantMap values;
    QString err;
    if (!readSettingsFile(QFileInfo(SettingsFilePath(org, app)), values, err)) return {};
    return values;
}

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

    // QSettings (other tools may still read the files through it) keeps what it read of a file until
    // the file's size or modification time (to the millisecond) changes; a rewrite of the same size
    // within the same millisecond would go unseen.
    const QFileInfo after(path);
    if (existed && after.size() == sizeBefore && after.lastModified() == timeBefore) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            f.setFileTime(timeBefore.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return true;
}

#endif
