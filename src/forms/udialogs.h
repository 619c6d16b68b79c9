#pragma once
// The short dialog calls the program uses everywhere: confirmations, the validation list, plain
// messages. Every dialog runs through the prompt seam (OvExecModal). Texts are Spanish source
// texts, translated when the dialog is shown; messages are shown as plain text.
#include "base/ovlang.h"
#include "base/ovvalidar.h"

#include <QString>
#include <QVariantList>

class QWidget;

inline constexpr const char* rsConfirmDiscardChanges = "Confirme que desea salir sin guardar los datos";

// The validation dialog's store key for an owner: a base form's key, another owner's class name,
// or "TFormValidar", followed by "_msg".
QString PersistKeyForOwner(QWidget* owner);

// mrOk at once when the list is null or empty; otherwise the dialog's result.
TModalResult ShowFormValidar(QWidget* owner, TOvValidar* validar);
// The confirmation dialog; blank captions give "&Aceptar" and "&Cancelar". True on OK.
bool ShowFormConfirm(QWidget* owner, const QString& titulo, const QString& mensaje,
                     const QString& okCaption = {}, const QString& cancelCaption = {});
// The same dialog with a single "&Aceptar" that Enter and Esc both press.
void ShowFormMensaje(QWidget* owner, const QString& titulo, const QString& mensaje);
bool ShowFormConfirmTR(QWidget* owner, const QString& titulo, const QString& mensaje,
                       const QString& okCaption = {}, const QString& cancelCaption = {});
void ShowFormMensajeTR(QWidget* owner, const QString& titulo, const QString& mensaje);

// The confirmation dialog without owner (the type is accepted and not used).
bool ConfirmEsEx(const QString& caption, const QString& msg, const QString& okCaption,
                 const QString& cancelCaption, TMsgDlgType type = TMsgDlgType::mtConfirmation);
// ConfirmEsEx with "&Aceptar" and "&Cancelar".
bool ConfirmEs(const QString& caption, const QString& msg, TMsgDlgType type = TMsgDlgType::mtConfirmation);
// The message is FormatTR(fmt, args): it is translated once, here, with its values in it.
bool ConfirmEsFmtV(const QString& caption, const QString& fmt, const QVariantList& args,
                   TMsgDlgType type = TMsgDlgType::mtConfirmation);
template <typename... A> bool ConfirmEsFmt(const QString& caption, const QString& fmt, const A&... args) {
    return ConfirmEsFmtV(caption, fmt, QVariantList{QVariant::fromValue(args)...});
}
// "Confirme que desea salir sin guardar los datos"; true on OK.
bool ConfirmDiscardChanges(const QString& caption);
bool ConfirmDiscardChanges(QWidget* owner, const QString& caption);

// True when the messages block the action (errors, a declined confirmation, a cancelled dialog).
bool ValidacionesImpidenContinuar(QWidget* owner, TOvValidar* validar);
void MostrarValidaciones(QWidget* owner, TOvValidar* validar);
void MostrarErrorValidacion(QWidget* owner, const QString& msg);
void MostrarAvisoValidacion(QWidget* owner, const QString& msg);
