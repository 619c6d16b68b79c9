/*
 * Reads a resource's whole text as UTF-8; the output is cleared first, so a missing, unreadable or
 * blank resource leaves it empty.
 */
#include "base/uresourcetext.h"

#include <QFile>

bool TryReadResourceText(const QString& path, QString& text) {
    text.clear();
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString t = QString::fromUtf8(f.readAll());
    if (t.trimmed().isEmpty()) return false;
    text = t;
    return true;
}
