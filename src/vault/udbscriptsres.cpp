/*
 * Resolves plain names to compiled-in database texts under ":/sql/" and lists the names found
 * there. A name is tried with ".sql", then ".xml", then as given, and the first existing resource
 * is read through TryReadResourceText.
 */
#include "vault/udbscriptsres.h"

#include <QDir>
#include <QFile>

#include "base/uresourcetext.h"

namespace {
const QString kPrefix = QStringLiteral(":/sql/");

QString resourcePathFor(const QString& name) {
    const QStringList candidates = {kPrefix + name + QStringLiteral(".sql"),
                                    kPrefix + name + QStringLiteral(".xml"), kPrefix + name};
    for (const QString& p : candidates)
        if (QFile::exists(p)) return p;
    return QString();
}
} // namespace

bool TryLoadEmbeddedDbText(const QString& name, QString& text) {
    text.clear();
    const QString n = name.trimmed();
    // Only plain names: a resource name never holds a path.
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\'))) return false;
    return TryReadResourceText(resourcePathFor(n), text);
}

QStringList EmbeddedDbTextNames() {
    QStringList out;
    const QDir dir(kPrefix);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
        out << f.section(QLatin1Char('.'), 0, 0);
    return out;
}
