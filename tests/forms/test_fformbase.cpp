/*
 * Google Test cases that drive the base dialog and editor forms through simulated keys, button
 * clicks and scripted dialog answers, then check focus, visibility, result codes and which dialogs
 * appeared. Small subclasses add two key-logging edits and a memo to the edit form, count
 * validation runs and let each test inject findings, list editor values for the unsaved-changes
 * check, or switch off or separate the remembered bounds. Several tests share process-wide state:
 * the help hook with its globals, and window bounds stored under a class name or key that outlive
 * each form and carry into later forms of the same class.
 */
#include "base/ovvalidar.h"
#include "common/window_checks.h"
#include "forms/fformbase.h"
#include "forms/fformconfirm.h"
#include "forms/fforminfomemo.h"
#include "forms/fformvalidar.h"
#include "forms/ovdpiscale.h"
#include "forms/ovpersistencia_bounds.h"
#include "forms/uprompt_script.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Keeps every key code that actually reaches the edit, so a test can prove the form swallowed a
// key (empty list) or let it through to the control.
class KeyLog : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QList<int> keys;

protected:
    // The code is logged before the base handler runs, so a key the edit ignores still counts as
    // having reached it.
    void keyPressEvent(QKeyEvent* e) override {
        keys << e->key();
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

class TFormTestEdit : public TFormBaseEdit {
    Q_OBJECT
public:
    // e1 is created before e2 and the memo, so the default focus chain runs e1, e2, memo, and that
    // is the chain Enter follows from e1 to e2.
    TFormTestEdit() {
        auto* lay = new QVBoxLayout(ClientArea());
        e1 = new KeyLog(ClientArea());
        e2 = new KeyLog(ClientArea());
        memo = new QPlainTextEdit(ClientArea());
        lay->addWidget(e1);
        lay->addWidget(e2);
        lay->addWidget(memo);
    }
    KeyLog* e1;
    KeyLog* e2;
    QPlainTextEdit* memo;
    // Optional per-test hook that fills the findings; while it is empty Validar adds nothing, so
    // accepting succeeds at once.
    std::function<void(TOvValidar&)> rules;
    // Lets a test tell whether an accept key reached validation at all: it stays 0 when the form
    // swallows the key.
    int validations = 0;
    // The counter goes up before the rules run, so one accept shows as exactly one validation
    // whatever the rules add.
    void Validar() override {
        ++validations;
        if (rules) rules(*Validaciones());
    }
};

// An editor that tracks its two edits for the unsaved-changes question.
class TFormTestSnapshot : public TFormTestEdit {
    Q_OBJECT
public:
    // With e1 "uno" and e2 empty at snapshot time, the values compared later are {"uno", ""};
    // TFormTestEdit lists no values, and the later test shows it then never reports a change.
    QVariantList EditorValues() const override { return {e1->text(), e2->text()}; }
};

class TFormTestSalir : public TFormBaseSalir {
    Q_OBJECT
public:
    using TFormBaseSalir::TFormBaseSalir;
};

// Opting out means stored bounds are neither applied on show nor written on close, as
// BoundsRememberedPerClassAndKey checks.
class TFormTestNoBounds : public TFormBaseSalir {
    Q_OBJECT
public:
    bool ShouldPersistBounds() override { return false; }
};

// A class of its own gives the clamp test its own stored bounds, apart from those TFormTestSalir
// keeps.
class TFormTestClamp : public TFormBaseSalir {
    Q_OBJECT
};

namespace {

void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(target, key, mods);
}

} // namespace

// Plain Enter in a single-line edit moves on without validating, while Ctrl+End and Ctrl+Enter
// accept through the same validation as OK.
TEST(FormBase, EnterMovesFocusCtrlEnterAccepts) {
    TOvScriptedPrompt prompt;
    TFormTestEdit f;
    f.show();
    f.e1->setFocus();
    ASSERT_EQ(f.focusWidget(), f.e1);
    press(f.e1, Qt::Key_Return);
    EXPECT_EQ(f.focusWidget(), f.e2);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.validations, 0);
    EXPECT_TRUE(f.e1->keys.isEmpty()); // the edit never saw the Enter

    // A multi-line memo keeps its Enter.
    f.memo->setFocus();
    press(f.memo, Qt::Key_Return);
    EXPECT_EQ(f.focusWidget(), f.memo);
    EXPECT_EQ(f.memo->toPlainText(), QStringLiteral("\n"));

    // Ctrl+End and Ctrl+Enter accept through the same validation as the OK button.
    f.e2->setFocus();
    // With no rules the single validation finds nothing, so the form closes with mrOk straight
    // away.
    press(f.e2, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(f.validations, 1);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), mrOk);

    // A fresh form, since f is already closed; keypad Enter carries a different key code and the
    // keypad modifier, and must accept as well.
    TFormTestEdit g;
    g.show();
    g.e1->setFocus();
    press(g.e1, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(g.result(), mrOk);
    EXPECT_EQ(prompt.Unanswered, 0);
}

// On a focused button Enter presses that button rather than moving focus, so Cancelar closes the
// form with mrCancel.
TEST(FormBase, EnterOnAButtonPressesIt) {
    TFormTestEdit f;
    f.show();
    f.btCancelar->setFocus();
    press(f.btCancelar, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), mrCancel);
}

// With OK disabled the form still eats Ctrl+Enter: nothing is validated and the edit never sees
// the key.
TEST(FormBase, CtrlEnterIsSwallowedWhenOkCannotBePressed) {
    TFormTestEdit f;
    f.show();
    f.btAceptar->setEnabled(false);
    f.e1->setFocus();
    press(f.e1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.validations, 0);
    EXPECT_FALSE(f.e1->keys.contains(Qt::Key_Return));
}

// Esc cancels only while Cancelar is both enabled and visible; a viewer with Salir closes with
// mrClose instead.
TEST(FormBase, EscapeCancelsOnlyWhileCancelIsUsable) {
    TFormTestEdit f;
    f.show();
    f.e1->setFocus();
    f.btCancelar->setEnabled(false);
    press(f.e1, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    f.btCancelar->setEnabled(true);
    f.btCancelar->hide();
    press(f.e1, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    f.btCancelar->show();
    press(f.e1, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), mrCancel);

    TFormTestSalir v;
    v.show();
    press(&v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(v.result(), mrClose);
}

namespace {
// Globals the hook writes so the test can see how often it ran and for which form; they persist
// across tests.
int GHelpCalls = 0;
bool GHelpResult = false;
QString GHelpForm;
// Its return value tells the form whether F1 was handled; false lets the key go on to the focused
// control.
bool testHelp(QWidget* form) {
    ++GHelpCalls;
    // The class name shows the hook receives the form itself, not the focused edit.
    GHelpForm = QString::fromLatin1(form->metaObject()->className());
    return GHelpResult;
}
} // namespace

TEST(FormBase, F1GoesThroughTheHelpHook) {
    TFormTestEdit f;
    f.show();
    f.e1->setFocus();
    // With no hook installed F1 is not intercepted and reaches the edit.
    OvFormHelpHandler = nullptr;
    press(f.e1, Qt::Key_F1);
    EXPECT_EQ(f.e1->keys, QList<int>{Qt::Key_F1});

    OvFormHelpHandler = testHelp;
    GHelpResult = false;
    press(f.e1, Qt::Key_F1);
    EXPECT_EQ(GHelpCalls, 1);
    EXPECT_EQ(f.e1->keys.size(), 2); // not handled: the control gets the key

    GHelpResult = true;
    press(f.e1, Qt::Key_F1);
    EXPECT_EQ(GHelpCalls, 2);
    EXPECT_EQ(f.e1->keys.size(), 2); // handled: swallowed
    EXPECT_EQ(GHelpForm, QStringLiteral("TFormTestEdit"));
    // The hook is a global, so it is cleared to keep later tests from calling testHelp.
    OvFormHelpHandler = nullptr;
}

// Five dialogs in all: the question alone, the question plus the messages window, then one
// messages window for the confirmation and one for the error.
TEST(FormBase, AcceptFlowWithErrorsAlertsAndConfirmations) {
    TOvScriptedPrompt prompt;
    TFormTestEdit f;
    f.setWindowTitle(QStringLiteral("Clave"));
    f.show();

    // Only an alert: the question comes first; declining it accepts the edit.
    f.rules = [](TOvValidar& v) { v.AddAlert(QStringLiteral("Sin URL")); };
    // Cancel on the "view them?" question means not looking, and with only alerts that accepts the
    // edit.
    prompt.AnswerDialog([](QDialog* d) {
        auto* c = qobject_cast<TFormConfirm*>(d);
        EXPECT_NE(c, nullptr);
        if (c) {
            EXPECT_EQ(c->windowTitle(), QStringLiteral("Validación"));
            EXPECT_EQ(c->lblMensaje->text(), QStringLiteral("Existen mensajes. ¿Desea visualizarlos?"));
        }
        return mrCancel;
    });
    f.btAceptar->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), mrOk);

    // An alert the user looks at and then accepts with OK.
    f.show();
    // The first answer says yes to viewing; the second clicks the messages window's own OK, which
    // must be visible when only alerts are listed.
    prompt.AnswerDialog(mrOk);
    prompt.AnswerDialog([](QDialog* d) {
        auto* v = qobject_cast<TFormValidar*>(d);
        EXPECT_NE(v, nullptr);
        if (v) {
            EXPECT_TRUE(v->btAceptar->isVisible());
            v->btAceptar->click();
        }
        return -1;
    });
    f.btAceptar->click();
    EXPECT_EQ(f.result(), mrOk);
    EXPECT_FALSE(f.isVisible());

    // A confirmation shows the validation dialog at once; Cancel keeps the editor open.
    f.show();
    // A confirmation skips the question and opens the messages window directly, so this scenario
    // uses one dialog.
    f.rules = [](TOvValidar& v) { v.AddConfirmation(QStringLiteral("¿Guardar sin usuario?")); };
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_NE(qobject_cast<TFormValidar*>(d), nullptr);
        return mrCancel;
    });
    f.btAceptar->click();
    EXPECT_TRUE(f.isVisible());

    // An error: no OK in the validation dialog, the editor stays open.
    f.rules = [](TOvValidar& v) {
        v.AddError(QStringLiteral("Indique el título."));
        v.AddAlert(QStringLiteral("Sin URL"));
    };
    // Starting true means the check also fails if no dialog is shown at all, because the answer
    // then never runs.
    bool okShown = true;
    prompt.AnswerDialog([&okShown](QDialog* d) {
        auto* v = qobject_cast<TFormValidar*>(d);
        okShown = v && v->btAceptar->isVisible();
        // Two rows, one for the error and one for the alert.
        if (v) EXPECT_EQ(v->gridMensajes->rowCount(), 2);
        return mrCancel;
    });
    f.btAceptar->click();
    EXPECT_FALSE(okShown);
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(prompt.Dialogs.size(), 5);
    EXPECT_EQ(prompt.Unanswered, 0);
    // Closes the editor, which the error left open.
    f.done(mrCancel);
}

// Each exit is tried on a fresh prompt and form, so the dialog counts below belong to that exit
// alone.
TEST(FormBase, UnsavedChangesAskOnlyWhenSomethingChanged) {
    // Each way out without saving: Cancelar, Esc, the close box.
    const std::vector<std::pair<const char*, std::function<void(TFormTestEdit&)>>> ways = {
        {"Cancelar", [](TFormTestEdit& f) { f.btCancelar->click(); }},
        {"Esc", [](TFormTestEdit& f) { press(f.e1, Qt::Key_Escape); }},
        {"close box", [](TFormTestEdit& f) { f.close(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        TOvScriptedPrompt prompt;
        TFormTestSnapshot f;
        f.e1->setText(QStringLiteral("uno"));
        // The snapshot is taken after e1 is set to "uno", making {"uno", ""} the values a later
        // exit compares against.
        f.TakeSnapshot();
        f.show();
        f.e1->setFocus();

        // Typed and changed back: nothing to lose, no question.
        f.e1->setText(QStringLiteral("unos"));
        f.e1->setText(QStringLiteral("uno"));
        EXPECT_FALSE(f.ChangedSinceLoad());
        leave(f);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), mrCancel);
        EXPECT_TRUE(prompt.Dialogs.isEmpty());

        // Changed: the question; declining keeps the editor open with what was typed.
        f.show();
        f.e1->setFocus();
        // Typing into e2 makes the values {"uno", "x"}, unlike the snapshot.
        QTest::keyClicks(f.e2, QStringLiteral("x"));
        EXPECT_TRUE(f.ChangedSinceLoad());
        prompt.AnswerDialog([](QDialog* d) {
            auto* c = qobject_cast<TFormConfirm*>(d);
            EXPECT_TRUE(c && c->lblMensaje->text() ==
                                 QStringLiteral("Confirme que desea salir sin guardar los datos"));
            return int(mrCancel);
        });
        leave(f);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.e2->text(), QStringLiteral("x"));
        // Confirming leaves without saving, asked once.
        prompt.AnswerDialog(mrOk);
        leave(f);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), mrCancel);
        // Two dialogs: one declined and one confirmed; the first exit, with nothing changed, asked
        // nothing.
        EXPECT_EQ(prompt.Dialogs.size(), 2);
        EXPECT_EQ(prompt.Unanswered, 0);
    }
}

// Accepting never asks about unsaved changes, even with e1 changed after the snapshot.
TEST(FormBase, UnsavedChangesNeverAskOnAcceptOrWithoutValues) {
    TOvScriptedPrompt prompt;
    TFormTestSnapshot f;
    f.TakeSnapshot();
    f.show();
    f.e1->setText(QStringLiteral("nuevo"));
    f.btAceptar->click();
    EXPECT_EQ(f.result(), mrOk);

    // An editor that does not list its values never asks, whatever was typed.
    TFormTestEdit g;
    g.TakeSnapshot();
    g.show();
    g.e1->setText(QStringLiteral("nuevo"));
    EXPECT_FALSE(g.ChangedSinceLoad());
    g.btCancelar->click();
    EXPECT_EQ(g.result(), mrCancel);
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST(FormBase, ButtonBarCentring) {
    // Three 200-wide buttons with two 12-pixel gaps take 624; (1153 - 624) / 2 = 264, then 264 +
    // 212 = 476 and 476 + 212 = 688. For 300 the pair needs 412, wider than the bar, and the row
    // starts at 0. A zero width gives no positions.
    EXPECT_EQ(OvCenterButtonsX(1153, {200, 200, 200}, 12), (QVector<int>{264, 476, 688}));
    EXPECT_EQ(OvCenterButtonsX(300, {200, 200}, 12), (QVector<int>{0, 212}));
    EXPECT_TRUE(OvCenterButtonsX(0, {200}, 12).isEmpty());

    // In a real form the bar keeps Cancelar left of Aceptar, centred, 8 logical pixels apart.
    TFormTestEdit f;
    f.resize(800, 400);
    f.show();
    const QPushButton* a = f.btAceptar;
    const QPushButton* c = f.btCancelar;
    EXPECT_LT(c->x(), a->x());
    // Left and right margins may differ by one pixel when the spare width is odd.
    const int left = c->x(), right = f.pnButtons->width() - (a->x() + a->width());
    EXPECT_LE(std::abs(left - right), 1);
    // No button is narrower than its size hint, so its caption is not squeezed.
    EXPECT_GE(a->width(), a->sizeHint().width());
    f.done(mrCancel);
}

// Tab walks a button bar as it is drawn, left to right, even when the buttons were made in
// another order: Cancelar, drawn left of Aceptar, comes first; in a viewer with buttons added
// around Salir the same holds.
TEST(FormBase, TabWalksTheButtonBarAsDrawn) {
    // Sorts the bar's direct child buttons by x, focuses the leftmost, presses Tab once per
    // remaining button, and returns the names walked alongside the drawn order.
    auto tabOrder = [](TFormBasePanel& f) {
        QList<QPushButton*> drawn = f.pnButtons->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
        std::sort(drawn.begin(), drawn.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        // The window has to be active for setFocus and Tab to move focus at all.
        f.activateWindow();
        QApplication::setActiveWindow(&f);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f, 2000));
        drawn.first()->setFocus(Qt::TabFocusReason);
        QStringList walked{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < drawn.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QStringList expected;
        for (QPushButton* b : drawn)
            expected << b->objectName();
        return std::pair{walked.join(QLatin1Char(' ')).toStdString(),
                         expected.join(QLatin1Char(' ')).toStdString()};
    };

    TFormTestEdit edit;
    edit.show();
    const auto [editWalk, editDrawn] = tabOrder(edit);
    EXPECT_EQ(editDrawn, "btCancelar btAceptar");
    EXPECT_EQ(editWalk, editDrawn);
    // After the bar, the form's own controls.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit.e1);
    edit.done(mrCancel);

    TFormTestSalir viewer;
    // Made after Salir, drawn on both sides of it.
    auto* right = new QPushButton(QStringLiteral("Derecha"), viewer.pnButtons);
    right->setObjectName(QStringLiteral("btRight"));
    right->setGeometry(viewer.btSalir->x() + 400, 0, 120, 30);
    auto* left = new QPushButton(QStringLiteral("Izquierda"), viewer.pnButtons);
    left->setObjectName(QStringLiteral("btLeft"));
    left->setGeometry(0, 0, 120, 30);
    viewer.show();
    const auto [viewerWalk, viewerDrawn] = tabOrder(viewer);
    EXPECT_EQ(viewerDrawn, "btLeft btSalir btRight");
    EXPECT_EQ(viewerWalk, viewerDrawn);
    viewer.done(mrCancel);
}

// Whatever the keyboard did before, at most one button is drawn as the one Enter presses, and
// Enter presses exactly that one (none while none is drawn, in an edit Enter moves on): the
// confirmation with two and with three answers, the messages window, a viewer and an editor's bar.
TEST(FormBase, EnterPressesTheButtonDrawnAsItsOwn) {
    TOvScriptedPrompt prompt;
    // One confirmation and one alert, so the messages window has both kinds of finding to show.
    TOvValidar findings;
    findings.AddConfirmation(QStringLiteral("Se sustituirá el contenido de la base de datos."));
    findings.AddAlert(QStringLiteral("Hay claves sin título."));
    // Shows and activates each window before handing it back, so focus and the default-button look
    // settle before the checks.
    auto shown = [](std::unique_ptr<QWidget> w) {
        w->show();
        EXPECT_TRUE(wincheck::activate(w.get()));
        return w;
    };
    // Each entry is a factory, so every check gets a new window of its kind.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> windows = {
        {"confirmation",
         [&] {
             auto f = std::make_unique<TFormConfirm>();
             f->SetDynamicTexts(QStringLiteral("Salir"), QStringLiteral("¿Desea salir?"), QString(),
                                QString(), false);
             return shown(std::move(f));
         }},
        {"confirmation with three answers",
         [&] {
             auto f = std::make_unique<TFormConfirm>();
             f->SetDynamicTexts(QStringLiteral("Salir"),
                                QStringLiteral("No se pudieron guardar los cambios."),
                                QStringLiteral("&Reintentar"), QString(), false);
             // A third answer returning mrIgnore, next to Reintentar and the usual cancel.
             f->SetThirdButton(QStringLiteral("Cerrar &sin guardar"), mrIgnore);
             return shown(std::move(f));
         }},
        {"message",
         [&] {
             auto f = std::make_unique<TFormConfirm>();
             f->SetDynamicTexts(QStringLiteral("Aviso"), QStringLiteral("Hecho."), QString(), QString(),
                                true);
             return shown(std::move(f));
         }},
        {"messages window",
         [&] {
             auto f = std::make_unique<TFormValidar>();
             f->LoadFromValidar(&findings);
             return shown(std::move(f));
         }},
        {"viewer",
         [&] {
             auto f = std::make_unique<TFormInfoMemo>();
             f->SetDynamicTexts(QStringLiteral("Ayuda"), QStringLiteral("Texto de ayuda."));
             return shown(std::move(f));
         }},
        {"editor",
         [&] {
             // A button of the form's own beside the bar, as the editors have.
             auto f = std::make_unique<TFormTestEdit>();
             // A button of the form's own beside the bar, checked so that neither it nor the bar
             // becomes the Enter button while an edit has focus.
             f->ClientArea()->layout()->addWidget(
                 new QPushButton(QStringLiteral("&Generar"), f->ClientArea()));
             // Without this, Tab inside the memo would insert a tab character instead of moving
             // on.
             f->memo->setTabChangesFocus(true);
             f->e1->setFocus();
             return shown(std::move(f));
         }},
    };
    // enterFaults receives the factory and returns one description per fault; an empty list means
    // the window passed.
    for (const auto& [name, make] : windows) {
        const QStringList faults = wincheck::enterFaults(make);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }
}

// A question over a window takes Enter: the window behind draws no button as Enter's while it is
// up, and its focused button is drawn so again once the question has gone.
TEST(FormBase, OnlyTheActiveWindowDrawsTheEnterButton) {
    // Only buttons whose top-level window is w count: the question below is a child of f, and
    // findChildren on f would also list its buttons.
    auto drawn = [](QWidget* w) {
        QStringList out;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->window() == w && wincheck::drawnAsEnterButton(b)) out << b->objectName();
        return out.join(QLatin1Char(' ')).toStdString();
    };
    TFormTestEdit f;
    f.show();
    ASSERT_TRUE(wincheck::activate(&f));
    f.btCancelar->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(drawn(&f), "btCancelar");
    {
        // Parented to f and scoped, so it is gone before f is activated again.
        TFormConfirm ask(&f);
        ask.SetDynamicTexts(QStringLiteral("Cancelar"), QStringLiteral("¿Salir sin guardar?"), QString(),
                            QString(), false);
        ask.show();
        ASSERT_TRUE(wincheck::activate(&ask));
        EXPECT_EQ(drawn(&ask), "btAceptar");
        EXPECT_EQ(drawn(&f), "");
        ask.done(mrCancel);
    }
    ASSERT_TRUE(wincheck::activate(&f));
    EXPECT_EQ(drawn(&f), "btCancelar");
}

// Bounds are stored under the class name by default; a key set later selects another stored entry.
TEST(FormBase, BoundsRememberedPerClassAndKey) {
    {
        TFormTestSalir f;
        // The store exists before the first show, so a caller can use it while setting up.
        ASSERT_NE(f.Persistencia(), nullptr); // usable before the first show
        EXPECT_EQ(f.Persistencia()->FormName(), QStringLiteral("TFormTestSalir"));
        f.show();
        f.move(120, 90);
        f.resize(500, 320);
        f.done(mrClose);
        EXPECT_EQ(f.PersistenciaKey(), QStringLiteral("TFormTestSalir"));
    }
    TOvPersistencia p(QStringLiteral("TFormTestSalir"));
    EXPECT_EQ(p.ReadDataInteger(QStringLiteral("_FormClientW"), 0), 500);
    // The key is read in lowercase and still finds the stored height.
    EXPECT_EQ(p.ReadDataInteger(QStringLiteral("_formclienth"), 0), 320); // any letter case
    {
        TFormTestSalir f;
        f.show();
        EXPECT_EQ(f.size(), QSize(500, 320));
        EXPECT_EQ(f.pos(), QPoint(120, 90));
        f.done(mrClose);
        // A new key restores the bounds stored under it on the next show.
        TOvPersistencia other(QStringLiteral("OtraClave"));
        other.SaveDataInteger(QStringLiteral("_FormClientW"), 450);
        other.SaveDataInteger(QStringLiteral("_FormClientH"), 300);
        other.SaveDataInteger(QStringLiteral("_FormLeft"), 10);
        other.SaveDataInteger(QStringLiteral("_FormTop"), 20);
        // Changing the key switches to the bounds stored under OtraClave, applied when the form is
        // next shown.
        f.SetPersistenciaKey(QStringLiteral("OtraClave"));
        f.show();
        EXPECT_EQ(f.size(), QSize(450, 300));
        f.done(mrClose);
    }
    {
        // Stored values under the class name are ignored on show, and closing at 333 by 222 leaves
        // the stored 700 untouched.
        TFormTestNoBounds f;
        TOvPersistencia p2(QStringLiteral("TFormTestNoBounds"));
        p2.SaveDataInteger(QStringLiteral("_FormClientW"), 700);
        p2.SaveDataInteger(QStringLiteral("_FormClientH"), 500);
        const QSize before = f.size();
        f.show();
        EXPECT_EQ(f.size(), before);
        f.resize(333, 222);
        f.done(mrClose);
        TOvPersistencia p3(QStringLiteral("TFormTestNoBounds"));
        EXPECT_EQ(p3.ReadDataInteger(QStringLiteral("_FormClientW"), 0), 700);
    }
}

TEST(FormBase, RestoredBoundsStayOnTheScreen) {
    {
        // Left 5000, top -300 and a 5000 by 5000 client area lie well beyond a normal screen; the
        // scope ends p before the form reads them.
        TOvPersistencia p(QStringLiteral("TFormTestClamp"));
        p.SaveDataInteger(QStringLiteral("_FormLeft"), 5000);
        p.SaveDataInteger(QStringLiteral("_FormTop"), -300);
        p.SaveDataInteger(QStringLiteral("_FormClientW"), 5000);
        p.SaveDataInteger(QStringLiteral("_FormClientH"), 5000);
    }
    TFormTestClamp f;
    f.show();
    // The restored frame must sit inside the work area and be 20 pixels smaller than it in each
    // direction.
    const QRect wa = f.screen()->availableGeometry();
    EXPECT_TRUE(wa.contains(f.frameGeometry())) << f.frameGeometry().x() << "," << f.frameGeometry().y();
    EXPECT_EQ(f.frameGeometry().width(), wa.width() - 20);
    EXPECT_EQ(f.frameGeometry().height(), wa.height() - 20);
    f.done(mrClose);
}

#include "test_fformbase.moc"
