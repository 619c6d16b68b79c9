#pragma once
// The widget side of the interface language: translating the texts of a widget tree (the form
// translator), applying a language to a new form, and the language selector.
#include "base/uilang.h"

#include <QString>
#include <functional>

class QComboBox;
class QDialog;
class QWidget;

// The form translator is opt-in: it translates only the widgets and actions marked as carrying the
// program's own captions. Everything else (labels that show a group's title, a path, a file name)
// is data and keeps its text, whatever language is active.
inline constexpr const char* C_TRANSLATE_PROP = "ovTranslate";

// Marks a widget or action whose caption-like texts are the program's own (its window title,
// label or button text, tool tip, placeholder, tab and header captions, menu title) and returns it,
// so that a control can be made and marked in one expression:
//     auto* lbl = OvCaption(new QLabel(QStringLiteral("Título"), this));
template <class T> T* OvCaption(T* obj) {
    if (obj) obj->setProperty(C_TRANSLATE_PROP, true);
    return obj;
}
// A caption whose Spanish text has several meanings names the catalogue context that says which
// one it is (see TranslateTRCtx):
//     auto* lbl = OvCaptionCtx("contraseña", new QLabel(QStringLiteral(OV_TRC("contraseña", "Clave"))));
inline constexpr const char* C_TRANSLATE_CONTEXT_PROP = "ovTranslateContext";
template <class T> T* OvCaptionCtx(const char* context, T* obj) {
    if (obj) obj->setProperty(C_TRANSLATE_CONTEXT_PROP, QByteArray(context));
    return OvCaption(obj);
}
// Marks every widget and action of a list at once.
template <class... T> void OvCaptions(T*... objs) {
    (OvCaption(objs), ...);
}

void OvTranslateWidgetTree(QWidget* root);

// Refreshes the captions that a base form sets itself (the button bar of a panel form). Null is
// ignored.
void OvApplyFormTranslation(QWidget* form);

// Activates the language (ActivateAppLanguage) and translates the target form, or every top-level
// window when there is none. False, with nothing changed, when the language has no catalogue.
bool ApplyAppLanguage(const QString& code, QWidget* target = nullptr);
// Translates the target form (or every top-level window) in the language of this run: the one
// start-up activated, never a choice stored since, which waits for the next start. Before any
// language is active (start-up itself), ApplyAppLanguage with the effective language.
bool ApplyEffectiveAppLanguage(QWidget* target = nullptr);

// Runs a prepared form modally (OvExecModal) in the language of this run: the form is translated,
// then `translated` does what must follow the translation (captions the form sets itself), then it
// runs. The modal result.
int OvExecModalInAppLanguage(QDialog* form, const std::function<void()>& translated = {});

// Language selector: the eight captions, each with its table index as item data.
void FillLanguageList(QComboBox* items);
// The code of a row ("es" for a null list, an index outside it or a row without a valid tag).
QString LanguageCodeAt(const QComboBox* items, int index);
// The first row whose code is ResolveSupported(code); -1 when none (or a null list).
int IndexOfLanguageCode(const QComboBox* items, const QString& code);
