#pragma once
// The compiled-in schema script, upgrade scripts and their catalogue (files of sql/, resources
// ":/sql/<name>.sql" and ":/sql/ov_versiondb.xml").
#include <QString>
#include <QStringList>

// The compiled-in text of that name (with or without its extension) as UTF-8; false (and empty
// text) for a blank name, a missing or empty resource, or text that is blank after trimming.
bool TryLoadEmbeddedDbText(const QString& name, QString& text);

// Names of every compiled-in script and catalogue (for checks and tests).
QStringList EmbeddedDbTextNames();
