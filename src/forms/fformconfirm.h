#pragma once
// The confirmation dialog: a question or a message with configurable button captions.
#include "forms/fformbase.h"

class QLabel;
class QPushButton;

class TFormConfirm : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormConfirm(QWidget* parent = nullptr);

    QLabel* lblMensaje = nullptr;

    // Texts are Spanish source texts, translated when shown; blank captions give "&Aceptar" and
    // "&Cancelar". With hideCancel the single OK answers both Enter and Esc.
    void SetDynamicTexts(const QString& caption, const QString& message, const QString& ok,
                         const QString& cancel, bool hideCancel);
    // A third answer, drawn left of Cancelar (Aceptar keeps the opening focus, Esc and the close box
    // still cancel): its click closes the dialog with result.
    void SetThirdButton(const QString& caption, TModalResult result);
    QPushButton* btTercero = nullptr; // made by SetThirdButton
    void ApplyButtonBarTranslations() override {}
    bool DoEscapeKey() override;
    void btAceptarClick() override;

protected:
    void DoShow() override;
    void FormShow() override;

private:
    void ApplyPendingDynamicTexts();
    QString FPendingCaption, FPendingMessage, FPendingOk, FPendingCancel, FPendingThird;
    bool FHideCancel = false;
};
