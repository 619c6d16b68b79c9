#pragma once
// The validation dialog: the messages of a TOvValidar with an icon per kind, a copy button, and OK
// only while there is no error.
#include "forms/fformbase.h"

class QTableWidget;
class QToolButton;

// The copied text: the caller's caption (when not blank), then "(" + kind + ") " + message per
// line, joined with lineBreak, trailing white space removed.
QString OvValidarCopyText(const QString& callerCaption, const TOvValidar* validar, const QString& lineBreak);
// "Error", "Confirmación" or "Aviso", translated.
QString TipoLabelTR(int tipo);

class TFormValidar : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormValidar(QWidget* parent = nullptr);

    QTableWidget* gridMensajes = nullptr;
    QToolButton* sbCopiar = nullptr;

    QString CallerCaption() const { return mCallerCaption; }
    void SetCallerCaption(const QString& c) { mCallerCaption = c; }
    void LoadFromValidar(TOvValidar* validar);
    // A notice: the caller does not read what the window closes with, so it opens on OK (when
    // shown), which reads as taking note of it rather than as cancelling what was just done.
    void SetNotice(bool notice) { mNotice = notice; }
    void ApplyAcceptVisibility();
    void sbCopiarClick();
    void btAceptarClick() override;

protected:
    void DoShow() override;
    void FormShow() override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    TOvValidar* mSource = nullptr; // not owned
    QString mCallerCaption;
    bool mNotice = false;
};
