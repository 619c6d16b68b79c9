// The compiled-in translation catalogues.
#include "base/ulanguagesres.h"

#include "base/uilang.h"
#include "base/uresourcetext.h"

QString EmbeddedPoResourceName(const QString& langCode) {
    return QStringLiteral("po_") + NormalizeLangCode(langCode);
}

QString EmbeddedPoSourceId(const QString& langCode) {
    return QStringLiteral("embedded:") + EmbeddedPoResourceName(langCode);
}

// The code is normalised first: "../x" becomes "..", which the letter check below rejects.
QString EmbeddedPoResourcePath(const QString& langCode) {
    const QString code = NormalizeLangCode(langCode);
    // Only plain letters name a resource; anything else (a leading hyphen, a path) names none.
    if (code.isEmpty()) return {};
    for (const QChar c : code)
        if (c < QLatin1Char('a') || c > QLatin1Char('z')) return {};
    return QStringLiteral(":/resources/languages/") + code + QStringLiteral(".po");
}

bool TryLoadEmbeddedPo(const QString& langCode, QString& text) {
    return TryReadResourceText(EmbeddedPoResourcePath(langCode), text);
}

bool HasEmbeddedLanguages() {
    // Only these four codes are probed, and the first one found compiled in is enough.
    for (const char* code : {"es", "en", "fr", "pt"}) {
        QString text;
        if (TryLoadEmbeddedPo(QString::fromLatin1(code), text)) return true;
    }
    return false;
}
