/*
 * Builds and runs the short modal dialogs declared in the header. runValidar fills a validation
 * form from a message list and runConfirm fills a confirmation form with its texts; both run the
 * form through OvExecModal, and each form is held by a unique_ptr, so it is destroyed when the
 * call returns. The public wrappers only pick captions, the owner and the notice flag, and turn
 * the modal result into a bool where the header promises one.
 */
#include "forms/udialogs.h"

#include "forms/fformconfirm.h"
#include "forms/fformvalidar.h"
#include "forms/uprompt.h"

#include <QPushButton>
#include <memory>

// The key is chosen in order: a base form's own key, then any other owner's class name, then a
// fixed name when there is no owner. For example, an owner of class TFormX that is not a TFormBase
// gives "TFormX_msg".
QString PersistKeyForOwner(QWidget* owner) {
    if (auto* f = qobject_cast<TFormBase*>(owner)) return f->PersistenciaKey() + QStringLiteral("_msg");
    if (owner) return OvClassNameOf(owner) + QStringLiteral("_msg");
    return QStringLiteral("TFormValidar_msg");
}

namespace {
// The notice flag is false for ShowFormValidar and true for MostrarValidaciones. The caller
// caption is taken only from an owner that is itself a window; otherwise it is left empty.
TModalResult runValidar(QWidget* owner, TOvValidar* validar, bool notice) {
    if (!validar || validar->Mensajes() == 0) return mrOk;
    auto f = std::make_unique<TFormValidar>(owner);
    f->SetPersistenciaKey(PersistKeyForOwner(owner));
    f->SetCallerCaption(owner && owner->isWindow() ? owner->windowTitle() : QString());
    f->LoadFromValidar(validar);
    f->SetNotice(notice);
    return TModalResult(OvExecModal(f.get()));
}
} // namespace

TModalResult ShowFormValidar(QWidget* owner, TOvValidar* validar) {
    return runValidar(owner, validar, false);
}

namespace {
// When hideCancel is true the dialog shows one button only. The raw modal result is returned, so
// callers compare it with mrOk themselves.
int runConfirm(QWidget* owner, const QString& titulo, const QString& mensaje, const QString& ok,
               const QString& cancel, bool hideCancel) {
    auto f = std::make_unique<TFormConfirm>(owner);
    f->SetDynamicTexts(titulo, mensaje, ok, cancel, hideCancel);
    return OvExecModal(f.get());
}
} // namespace

bool ShowFormConfirm(QWidget* owner, const QString& titulo, const QString& mensaje, const QString& okCaption,
                     const QString& cancelCaption) {
    return runConfirm(owner, titulo, mensaje, okCaption, cancelCaption, false) == mrOk;
}

void ShowFormMensaje(QWidget* owner, const QString& titulo, const QString& mensaje) {
    // The cancel caption is left empty because hideCancel removes that button.
    runConfirm(owner, titulo, mensaje, QStringLiteral("&Aceptar"), QString(), true);
}

bool ShowFormConfirmTR(QWidget* owner, const QString& titulo, const QString& mensaje,
                       const QString& okCaption, const QString& cancelCaption) {
    return ShowFormConfirm(owner, titulo, mensaje, okCaption, cancelCaption);
}

void ShowFormMensajeTR(QWidget* owner, const QString& titulo, const QString& mensaje) {
    ShowFormMensaje(owner, titulo, mensaje);
}

bool ConfirmEsEx(const QString& caption, const QString& msg, const QString& okCaption,
                 const QString& cancelCaption, TMsgDlgType) {
    return ShowFormConfirmTR(nullptr, caption, msg, okCaption, cancelCaption);
}

bool ConfirmEs(const QString& caption, const QString& msg, TMsgDlgType type) {
    return ConfirmEsEx(caption, msg, QStringLiteral("&Aceptar"), QStringLiteral("&Cancelar"), type);
}

bool ConfirmEsFmtV(const QString& caption, const QString& fmt, const QVariantList& args, TMsgDlgType) {
    return ShowFormConfirm(nullptr, caption, FormatTRv(fmt, args), QStringLiteral("&Aceptar"),
                           QStringLiteral("&Cancelar"));
}

bool ConfirmDiscardChanges(const QString& caption) {
    return ConfirmDiscardChanges(nullptr, caption);
}

bool ConfirmDiscardChanges(QWidget* owner, const QString& caption) {
    return ShowFormConfirm(owner, caption, QString::fromUtf8(rsConfirmDiscardChanges));
}

// A null or empty list never blocks. A list that asks for confirmation opens the dialog at once.
// Otherwise the user is first asked whether to view the messages; declining lets the action go on.
// Only a dialog closed without OK blocks the action.
bool ValidacionesImpidenContinuar(QWidget* owner, TOvValidar* validar) {
    if (!validar || validar->Mensajes() == 0) return false;
    if (validar->Confirmar()) return ShowFormValidar(owner, validar) != mrOk;
    if (!ConfirmEs(QStringLiteral("Validación"), QStringLiteral("Existen mensajes. ¿Desea visualizarlos?"),
                   TMsgDlgType::mtConfirmation))
        return false;
    return ShowFormValidar(owner, validar) != mrOk;
}

void MostrarValidaciones(QWidget* owner, TOvValidar* validar) {
    runValidar(owner, validar, true);
}

void MostrarErrorValidacion(QWidget* owner, const QString& msg) {
    // The list lives on the stack; this is enough because the dialog is modal and is finished
    // before the function returns.
    TOvValidar v;
    v.AddError(msg);
    MostrarValidaciones(owner, &v);
}

void MostrarAvisoValidacion(QWidget* owner, const QString& msg) {
    TOvValidar v;
    v.AddAlert(msg);
    MostrarValidaciones(owner, &v);
}
