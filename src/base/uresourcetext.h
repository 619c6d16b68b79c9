#pragma once
// Text of a compiled-in resource (translation catalogues, schema scripts).
#include <QString>

// The resource at that path (":/...") read as UTF-8; false (and empty text) when it is missing,
// unreadable or blank after trimming.
bool TryReadResourceText(const QString& path, QString& text);
