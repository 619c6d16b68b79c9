/*
 * Turns any name into one safe file name component. It keeps only the part after the last
 * separator, replaces forbidden characters, strips leading and trailing dots and blanks, prefixes
 * reserved device names and caps the name at 200 UTF-8 bytes while keeping a short extension.
 * Utf8Prefix does the byte-budget cut, never splitting a surrogate pair.
 */
#include "base/usafefilename.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
bool isForbiddenInFileName(QChar c) {
    // This rejects control characters, DEL and the punctuation Windows forbids in names, including
    // both separators.
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"/\\|?*").contains(c);
}

bool isDeviceName(const QString& name) {
    // Device names match with or without an extension and in any letter case: "nul.txt" and "COM1"
    // match, "CONSOLE" does not.
    static const QRegularExpression re(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}
} // namespace

QString Utf8Prefix(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // A lone surrogate counts as three bytes. Example: "aé€😀" costs 1+2+3+4 bytes, so with
        // maxBytes 6 the prefix is "aé€".
        const int len = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + len > maxBytes) break;
        bytes += len;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString SafeBareFileName(const QString& name, const QString& fallback) {
    QString n = name;
    // The later of either separator wins: "a\\b/c.txt" gives "c.txt".
    const qsizetype sep = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (sep >= 0) n = n.mid(sep + 1);
    for (QChar& c : n)
        if (isForbiddenInFileName(c)) c = QLatin1Char('_');
    // Leading dots hide the file (or climb folders), also behind blanks (". .bashrc"); trailing dots
    // and blanks vanish on Windows. Both are stripped together until neither is left.
    const auto dotOrBlank = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    qsizetype from = 0, to = n.size();
    while (from < to && dotOrBlank(n.at(from)))
        ++from;
    while (to > from && dotOrBlank(n.at(to - 1)))
        --to;
    n = n.mid(from, to - from);
    if (n.isEmpty()) return fallback;
    // The underscore keeps the name from naming a device: "con.txt" becomes "_con.txt".
    if (isDeviceName(n)) n.prepend(QLatin1Char('_'));
    constexpr int kMaxBytes = 200;
    if (n.toUtf8().size() > kMaxBytes) {
        const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
        // An extension survives only when its dot is not the first character and it takes at most
        // 16 bytes. The stem is then cut to 200 bytes minus the extension, and trailing blanks
        // left by the cut are trimmed.
        const QString ext = dot > 0 && n.mid(dot).toUtf8().size() <= 16 ? n.mid(dot) : QString();
        n = Utf8Prefix(n.left(n.size() - ext.size()), kMaxBytes - int(ext.toUtf8().size())).trimmed() + ext;
    }
    return n;
}
