#pragma once
// The widget side of the interface language: translating the texts of a widget tree (the form
// translator), applying a language to a new form, and the language selector.
#include "base/uilang.h"

#include <QString>

class QComboBox;
class QWidget;

// Marks a widget whose texts are data (titles, paths, names) so that the form translator leaves it
// alone: widget->setProperty(C_NO_TRANSLATE_PROP, true).
inline constexpr const char* C_NO_TRANSLATE_PROP = "ovNoTranslate";

// Translates every caption-like text of the widget and its children through TranslateTR: window
// titles, labels, buttons, check boxes, group boxes, tab captions, header captions, menus and
// actions, tool tips, status tips and placeholders. Contents (edits, cells, list items, combo
// items) are data and are left alone. Translating twice gives the same texts.
void OvTranslateWidgetTree(QWidget* root);

// Refreshes the captions that a base form sets itself (the button bar of a panel form). Null is
// ignored.
void OvApplyFormTranslation(QWidget* form);

// Activates the language (ActivateAppLanguage) and translates the target form, or every top-level
// window when there is none. False, with nothing changed, when the language has no catalogue.
bool ApplyAppLanguage(const QString& code, QWidget* target = nullptr);
// ApplyAppLanguage with the effective language.
bool ApplyEffectiveAppLanguage(QWidget* target = nullptr);

// Language selector: the eight captions, each with its table index as item data.
void FillLanguageList(QComboBox* items);
// The code of a row ("es" for a null list, an index outside it or a row without a valid tag).
QString LanguageCodeAt(const QComboBox* items, int index);
// The first row whose code is ResolveSupported(code); -1 when none (or a null list).
int IndexOfLanguageCode(const QComboBox* items, const QString& code);
