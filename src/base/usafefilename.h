#pragma once
// Names and cuts of texts that become file names.
#include <QString>

// The longest prefix of whole characters that fits in maxBytes of UTF-8 (never half a character
// or half a surrogate pair).
QString Utf8Prefix(const QString& text, int maxBytes);

// The name a save dialog proposes for a name taken from stored data (an attachment's name): only
// its last path component, without control characters or characters a file name cannot hold,
// without leading dots and surrounding blanks, not a device name, at most 200 bytes of UTF-8 (the
// extension kept). The fallback when nothing is left.
QString SafeBareFileName(const QString& name, const QString& fallback);
