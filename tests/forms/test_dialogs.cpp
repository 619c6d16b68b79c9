/*
 * Exercises the validation message list and the confirmation and notice windows built on it. Items
 * collected in a TOvValidar decide whether ShowFormValidar or ValidacionesImpidenContinuar opens a
 * window at all, and whether that window blocks the action. Modal windows are not run for real. A
 * TOvScriptedPrompt living in a test hands each window that opens to the next queued answer, which
 * is either a fixed result or a function that clicks or types into it. It then records the
 * window's class, title and result in Dialogs. Answers must be queued before the call that opens
 * the window.
 */
#include "base/ovvalidar.h"
#include "common/window_checks.h"
#include "forms/fformconfirm.h"
#include "forms/fforminfomemo.h"
#include "forms/fformnotesedit.h"
#include "forms/fformvalidar.h"
#include "forms/udialogs.h"
#include "forms/uprompt_script.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Builds strings from UTF-8 so that the accented and inverted-punctuation literals compare
// correctly with the texts the forms produce.
QString S(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

// Two empty subclasses whose only role is to have different class names. With Q_OBJECT each gets
// its own meta-object, so a window owned by one gets a different persistence key from a window
// owned by the other. The moc include at the end of the file is needed to build them.
class TFormOwnerA : public TFormBaseEdit {
    Q_OBJECT
};
class TFormOwnerB : public TFormBaseEdit {
    Q_OBJECT
};

TEST(Validar, CollectorKinds) {
    TOvValidar v;
    v.AddAlert(S("a"));
    // With only an alert, Confirmar is false; a single confirmation makes it true.
    EXPECT_FALSE(v.Confirmar());
    v.AddConfirmation(S("c"));
    EXPECT_TRUE(v.Confirmar());
    // Kind 42 is not one of the known kinds. AddItem with a null item adds nothing, so the count
    // stays at three: "a", "c" and "rara".
    v.AddItem(42, S("rara"));
    v.AddItem(nullptr);
    EXPECT_EQ(v.Mensajes(), 3);
    // Contar counts by the stored kind, so only "a" is counted here, even though item 2 shows the
    // alert icon.
    EXPECT_EQ(v.Contar(OVALERT), 1);
    EXPECT_EQ(v.GetItem(2)->Icono(), S("icon_atencion")); // unknown kinds count as alerts
    EXPECT_EQ(v.GetItem(1)->Icono(), S("icon_pregunta"));
    // Valid indexes run from 0 to Mensajes() - 1. Anything outside that range, negative included,
    // gives null.
    EXPECT_EQ(v.GetItem(3), nullptr);
    EXPECT_EQ(v.GetItem(-1), nullptr);
    v.AddItem(new TOvItemMensaje(OVERROR, S("e"), S("  "), QString(), 0, nullptr, nullptr));
    EXPECT_EQ(v.GetItem(3)->Icono(), S("icon_error"));
    v.Clear();
    EXPECT_EQ(v.Mensajes(), 0);
}

TEST(Validar, EmptyListsNeverShowADialog) {
    TOvScriptedPrompt prompt;
    TOvValidar v;
    // Both an empty list and a null list return mrOk at once, and Dialogs staying empty shows that
    // no window was created.
    EXPECT_EQ(ShowFormValidar(nullptr, &v), mrOk);
    EXPECT_EQ(ShowFormValidar(nullptr, nullptr), mrOk);
    EXPECT_FALSE(ValidacionesImpidenContinuar(nullptr, &v));
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
}

TEST(Validar, BlockingRules) {
    TOvScriptedPrompt prompt;
    // Confirmations only: OK is offered and lets the action go on.
    TOvValidar conf;
    conf.AddConfirmation(S("¿Seguro?"));
    // Returning -1 after the click leaves the result to whatever the click itself set, instead of
    // forcing one.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormValidar*>(d);
        EXPECT_TRUE(f && f->btAceptar->isVisible());
        if (f) f->btAceptar->click();
        return -1;
    });
    EXPECT_FALSE(ValidacionesImpidenContinuar(nullptr, &conf));

    // Alerts only: declining the question goes on without showing them.
    TOvValidar alerts;
    alerts.AddAlert(S("Aviso"));
    // With only alerts, a TFormConfirm question comes first. Answering Cancel skips the list and
    // lets the action go on, which is why Dialogs now holds two entries: the confirmation list
    // above, then this question.
    prompt.AnswerDialog(mrCancel);
    EXPECT_FALSE(ValidacionesImpidenContinuar(nullptr, &alerts));
    ASSERT_EQ(prompt.Dialogs.size(), 2);
    EXPECT_EQ(prompt.Dialogs[1].ClassName, S("TFormConfirm"));

    // An error blocks: no OK, Esc closes with Cancel.
    TOvValidar err;
    err.AddError(S("Indique el título."));
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormValidar*>(d);
        EXPECT_TRUE(f && !f->btAceptar->isVisible() && f->btCancelar->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        return -1;
    });
    // True means the caller must stop. Esc closing the error list is recorded as mrCancel.
    EXPECT_TRUE(ValidacionesImpidenContinuar(nullptr, &err));
    EXPECT_EQ(prompt.Dialogs.last().Result, mrCancel);
    // Zero shows that every queued answer was taken by a window.
    EXPECT_EQ(prompt.Unanswered, 0);
}

// A notice (whatever closes it, nothing is undone) opens on OK, so Enter takes note of it; where the
// answer counts, the window opens as before, never on OK.
TEST(Validar, ANoticeOpensOnOkAndAQuestionDoesNot) {
    TOvScriptedPrompt prompt;
    struct Seen {
        QString Focus;
        TModalResult Result = mrNone;
    };
    // Queues an answer that records which button had focus and then presses Return there, so the
    // result shows what Enter does in each kind of window.
    auto onEnter = [&prompt](Seen& seen) {
        prompt.AnswerDialog([&seen](QDialog* d) {
            auto* f = qobject_cast<TFormValidar*>(d);
            QWidget* w = d->focusWidget();
            seen.Focus = !f || !w             ? S("?")
                         : w == f->btAceptar  ? S("ok")
                         : w == f->btCancelar ? S("cancel")
                                              : S("other");
            // Falls back to the window itself when nothing inside it has focus.
            QTest::keyClick(w ? w : d, Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
            return -1;
        });
    };
    Seen notice, error, question;
    onEnter(notice);
    MostrarAvisoValidacion(nullptr, S("Se han leído 2 fichero(s) adjunto(s)."));
    EXPECT_EQ(notice.Focus, S("ok"));
    EXPECT_EQ(prompt.Dialogs.last().Result, mrOk);

    onEnter(error);
    MostrarErrorValidacion(nullptr, S("Indique el título."));
    EXPECT_EQ(error.Focus, S("cancel")); // the only button there is

    TOvValidar conf;
    conf.AddConfirmation(S("Se sustituirá el contenido de la base de datos."));
    onEnter(question);
    // Enter must not accept the question: focus is somewhere other than OK, so the action is
    // stopped.
    EXPECT_TRUE(ValidacionesImpidenContinuar(nullptr, &conf));
    EXPECT_NE(question.Focus, S("ok"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Tab and Shift+Tab leave the messages, as they leave every other grid: the keyboard reaches the
// buttons again.
TEST(Validar, TabLeavesTheMessages) {
    TOvValidar v;
    v.AddConfirmation(S("Se sustituirá el contenido de la base de datos."));
    v.AddAlert(S("Hay claves sin título."));
    TFormValidar f;
    f.LoadFromValidar(&v);
    f.show();
    ASSERT_TRUE(wincheck::activate(&f));
    // tabTraps lists widgets from which Tab cannot move on. The failure message joins them so a
    // failure names each one.
    const QStringList traps = wincheck::tabTraps(&f);
    EXPECT_TRUE(traps.isEmpty()) << traps.join(S("\n")).toStdString();
    // Closes the form that show() opened before it goes out of scope.
    f.done(mrCancel);
}

TEST(Validar, CopiedText) {
    TOvValidar v;
    v.AddError(S("Indique el texto a introducir."));
    // The caption takes its own line ahead of the messages, each written as "(kind) text", with
    // lines joined by the separator passed in.
    EXPECT_EQ(OvValidarCopyText(S("Clave"), &v, S("\r\n")),
              S("Clave\r\n(Error) Indique el texto a introducir."));
    // A caption of only spaces is left out, with no empty first line.
    EXPECT_EQ(OvValidarCopyText(S("  "), &v, S("\n")), S("(Error) Indique el texto a introducir."));
    v.AddAlert(S("Sin URL  "));
    v.AddConfirmation(S("¿Seguir?"));
    // Trailing spaces inside a message are kept; only the caption is checked for blankness.
    EXPECT_EQ(OvValidarCopyText(QString(), &v, S("\n")),
              S("(Error) Indique el texto a introducir.\n(Aviso) Sin URL  \n(Confirmación) ¿Seguir?"));

    // Through the dialog's copy button, with the owner form's caption.
    TOvScriptedPrompt prompt;
    TFormOwnerA owner;
    owner.setWindowTitle(S("Clave"));
    TOvValidar one;
    one.AddError(S("Indique el texto a introducir."));
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormValidar*>(d);
        if (f) f->sbCopiar->click();
        return int(mrCancel);
    });
    // The copy button takes the caption from the owner form's window title and uses the platform's
    // line break: CRLF on Windows, LF elsewhere.
    ShowFormValidar(&owner, &one);
#ifdef Q_OS_WIN
    EXPECT_EQ(QApplication::clipboard()->text(), S("Clave\r\n(Error) Indique el texto a introducir."));
#else
    EXPECT_EQ(QApplication::clipboard()->text(), S("Clave\n(Error) Indique el texto a introducir."));
#endif
}

TEST(Validar, StoreKeyFollowsTheOwner) {
    TOvScriptedPrompt prompt;
    TFormOwnerA a;
    TFormOwnerB b;
    QWidget plain;
    // The key is the owner's class name plus "_msg". With no owner, the validation form's own
    // class name is used.
    EXPECT_EQ(PersistKeyForOwner(&plain), S("QWidget_msg"));
    EXPECT_EQ(PersistKeyForOwner(nullptr), S("TFormValidar_msg"));
    QStringList keys;
    auto grab = [&keys](QDialog* d) {
        // The cast relies on the window being the validation form, which derives from TFormBase.
        keys << static_cast<TFormBase*>(d)->PersistenciaKey();
        return int(mrCancel);
    };
    TOvValidar v;
    v.AddError(S("x"));
    prompt.AnswerDialog(grab);
    prompt.AnswerDialog(grab);
    ShowFormValidar(&a, &v);
    ShowFormValidar(&b, &v);
    // Each owner class gets its own key, so state stored under one owner does not apply to
    // another.
    EXPECT_EQ(keys, (QStringList{S("TFormOwnerA_msg"), S("TFormOwnerB_msg")}));
}

TEST(Confirm, CaptionsAndPlainText) {
    TOvScriptedPrompt prompt;
    QStringList seen;
    auto capture = [&seen](QDialog* d) {
        auto* f = qobject_cast<TFormConfirm*>(d);
        if (!f) return int(mrCancel);
        seen << f->btAceptar->text() << (f->btCancelar->isVisible() ? f->btCancelar->text() : S("-"))
             << f->windowTitle() << f->lblMensaje->text();
        // The message label is plain text, so markup in a message is shown as written, as the
        // expected "<b>" text below confirms.
        EXPECT_EQ(f->lblMensaje->textFormat(), Qt::PlainText);
        return int(mrOk);
    };
    prompt.AnswerDialog(capture);
    EXPECT_TRUE(ShowFormConfirm(nullptr, S("Título"), S("<b>¿Borrar?</b>")));
    EXPECT_EQ(seen, (QStringList{S("&Aceptar"), S("&Cancelar"), S("Título"), S("<b>¿Borrar?</b>")}));
    seen.clear();
    prompt.AnswerDialog(capture);
    EXPECT_TRUE(ConfirmEs(S("Eliminar"), S("¿Eliminar la clave seleccionada?")));
    // Every confirmation's buttons carry mnemonics.
    EXPECT_EQ(seen.mid(0, 2), (QStringList{S("&Aceptar"), S("&Cancelar")}));
    seen.clear();
    prompt.AnswerDialog(capture);
    // The %s in the format is replaced by the third argument.
    EXPECT_TRUE(ConfirmEsFmt(S("Sobrescribir fichero"),
                             S("El fichero «%s» ya existe. ¿Desea sobrescribirlo?"), S("a.zandor")));
    EXPECT_EQ(seen.value(3), S("El fichero «a.zandor» ya existe. ¿Desea sobrescribirlo?"));
    EXPECT_EQ(seen.mid(0, 2), (QStringList{S("&Aceptar"), S("&Cancelar")}));
    prompt.AnswerDialog(mrCancel);
    // Cancel here means the changes are not discarded, and the window title is the caption passed
    // in.
    EXPECT_FALSE(ConfirmDiscardChanges(S("Clave")));
    EXPECT_EQ(prompt.Dialogs.last().Title, S("Clave"));
}

TEST(Dialogs, ContentsKeepTheirBorderAndScrollOnlyWhenNeeded) {
    TFormValidar v;
    v.show();
    QCoreApplication::processEvents();
    // Read after events run, so the layout has placed the grid. The grid must stay inset from the
    // client area on the left, right and bottom.
    const QRect grid = v.gridMensajes->geometry();
    const QRect client = v.ClientArea()->rect();
    EXPECT_GT(grid.left(), 0);
    EXPECT_LT(grid.right(), client.right());
    EXPECT_LT(grid.bottom(), client.bottom());
    EXPECT_EQ(v.gridMensajes->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    TFormNotesEdit n;
    EXPECT_EQ(n.memoNotas->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    TFormInfoMemo i;
    EXPECT_EQ(i.memoHelp->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    v.done(mrCancel);
}

TEST(Confirm, MessageClosesWithEnterAndEsc) {
    TOvScriptedPrompt prompt;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // A message has a single button. Return and Esc must both close it, and either way the
        // result is mrOk.
        prompt.AnswerDialog([key](QDialog* d) {
            auto* f = qobject_cast<TFormConfirm*>(d);
            EXPECT_TRUE(f && !f->btCancelar->isVisible());
            EXPECT_EQ(f ? f->btAceptar->text() : QString(), S("&Aceptar"));
            QWidget* target = d->focusWidget() ? d->focusWidget() : d;
            QTest::keyClick(target, key);
            EXPECT_FALSE(d->isVisible());
            return -1;
        });
        ShowFormMensaje(nullptr, S("Descarga"), S("Error de red"));
        EXPECT_EQ(prompt.Dialogs.last().Result, mrOk) << key;
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

#include "test_dialogs.moc"
