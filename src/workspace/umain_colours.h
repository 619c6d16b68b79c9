#pragma once
// Text colours of the browser's rows (and of the KeePass import grid, which shows groups and
// entries the same way), chosen for the palette they are drawn on.
#include "workspace/umain_browser.h"

#include <QColor>
#include <QPalette>

// Entries in the palette's text colour, groups navy, expired entries red; each made readable on the
// palette's base (lighter on a dark palette).
QColor BrowserCellColour(TBrowserCellStyle style, const QPalette& pal);
