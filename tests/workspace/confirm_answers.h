#pragma once
// Answers to the confirmation dialog given as the administrator gives them: a key on the control that
// has the focus, or a click on the third answer; the script keeps what the dialog showed.
#include "forms/fformconfirm.h"
#include "workspace_testutil.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace wstest {

// What the scripts saw of the confirmations: their messages and their buttons' captions.
struct Seen {
    QStringList Messages;
    QStringList Ok, Third;

    void add(TFormConfirm* f) {
        Messages << f->lblMensaje->text();
        Ok << f->btAceptar->text();
        Third << (f->btTercero && f->btTercero->isVisibleTo(f) ? f->btTercero->text() : QString());
    }
};

// Answers the next confirmation with a key pressed on its focused control; the dialog must close on
// it.
inline TOvScriptedPrompt::TDialogScript press(Qt::Key key, Seen& seen) {
    return [key, &seen](QDialog* d) {
        auto* f = Expected<TFormConfirm>(d);
        if (!f) return int(mrCancel);
        seen.add(f);
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, key);
        EXPECT_FALSE(d->isVisible()) << key;
        return -1;
    };
}

// Answers the next confirmation with its third button.
inline TOvScriptedPrompt::TDialogScript pressThird(Seen& seen) {
    return [&seen](QDialog* d) {
        auto* f = Expected<TFormConfirm>(d);
        if (!f || !f->btTercero) return int(mrCancel);
        seen.add(f);
        f->btTercero->click();
        return -1;
    };
}

// Answers the next close question with "Cerrar sin guardar", its third button.
inline TOvScriptedPrompt::TDialogScript closeWithoutSaving(Seen& seen) {
    return pressThird(seen);
}

// Closes the next confirmation with its close box.
inline TOvScriptedPrompt::TDialogScript closeBox(Seen& seen) {
    return [&seen](QDialog* d) {
        auto* f = Expected<TFormConfirm>(d);
        if (!f) return int(mrCancel);
        seen.add(f);
        d->close();
        EXPECT_FALSE(d->isVisible());
        return -1;
    };
}

} // namespace wstest
