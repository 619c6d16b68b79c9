// The compiled-in translation catalogues.
#include "base/ulanguagesres.h"

#include "base/uilang.h"

#include <QFile>

QString EmbeddedPoResourceName(const QString& langCode) {
    return QStringLiteral("po_") + NormalizeLangCode(langCode);
}

QString EmbeddedPoSourceId(const QString& langCode) {
    return QStringLiteral("embedded:") + EmbeddedPoResourceName(langCode);
}

QString EmbeddedPoResourcePath(const QString& langCode) {
    const QString code = NormalizeLangCode(langCode);
    // Only plain letters name a resource; anything else (a leading hyphen, a path) names none.
    if (code.isEmpty()) return {};
    for (const QChar c : code)
        if (c < QLatin1Char('a') || c > QLatin1Char('z')) return {};
    return QStringLiteral(":/resources/languages/") + code + QStringLiteral(".po");
}

bool TryLoadEmbeddedPo(const QString& langCode, QString& text) {
    text.clear();
    const QString path = EmbeddedPoResourcePath(langCode);
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString t = QString::fromUtf8(f.readAll());
    if (t.trimmed().isEmpty()) return false;
    text = t;
    return true;
}

bool HasEmbeddedLanguages() {
    for (const char* code : {"es", "en", "fr", "pt"}) {
        QString text;
        if (TryLoadEmbeddedPo(QString::fromLatin1(code), text)) return true;
    }
    return false;
}
