#pragma once
// The compiled-in translation catalogues: resources ":/resources/languages/<code>.po", known to the
// rest of the program by the names "po_<code>".
#include <QString>

// "po_" + the normalised code.
QString EmbeddedPoResourceName(const QString& langCode);
// "embedded:" + EmbeddedPoResourceName.
QString EmbeddedPoSourceId(const QString& langCode);
// The Qt resource path of a language's compiled-in catalogue (empty for a code that normalises to
// nothing).
QString EmbeddedPoResourcePath(const QString& langCode);
// The catalogue's text (UTF-8); false with empty text when it is missing, unreadable or blank.
bool TryLoadEmbeddedPo(const QString& langCode, QString& text);
// True when any of the catalogues for es, en, fr or pt is compiled in.
bool HasEmbeddedLanguages();
