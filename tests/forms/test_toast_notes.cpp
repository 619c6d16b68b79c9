/*
 * Drives the toast, notes-editor and info-memo forms through their public helpers, with
 * TOvScriptedPrompt answering each modal dialog in place of a user so that no test blocks. The
 * toast tests check the placement arithmetic, the duration floor, the colour per style, that a
 * toast takes neither focus nor activation, and that it deletes itself on timeout or on a click.
 * The notes-editor tests check when the discard question appears, how the caption and read-only
 * mode are handled, and the button captions per language. The info-memo test checks the read-only
 * help viewer and the result its Escape key gives.
 */
#include "forms/fformconfirm.h"
#include "forms/fforminfomemo.h"
#include "forms/fformnotesedit.h"
#include "forms/fformtoast.h"
#include "forms/uprompt_script.h"
#include "forms_testlang.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Turns a UTF-8 literal into a QString so the accented Spanish texts compare exactly.
QString S(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

TEST(Toast, Placement) {
    const QSize t(480, 72);
    // Owner centre: x = 100 + (800 - 480) / 2 = 260, y = 100 + (600 - 72) / 2 = 364.
    EXPECT_EQ(OvToastPlace(QRect(100, 100, 800, 600), t, tpOwnerCenter), QPoint(260, 364));
    // Bottom placement keeps a 48-pixel gap below the toast: y = 100 + 600 - 72 - 48 = 580.
    EXPECT_EQ(OvToastPlace(QRect(100, 100, 800, 600), t, tpOwnerBottom), QPoint(260, 100 + 600 - 72 - 48));
    // Screen placement uses the same halving on the screen rectangle: (1920 - 480) / 2 = 720 and
    // (1040 - 72) / 2 = 484; bottom gives 1040 - 72 - 48 = 920.
    EXPECT_EQ(OvToastPlace(QRect(0, 0, 1920, 1040), t, tpScreenCenter), QPoint(720, 484));
    EXPECT_EQ(OvToastPlace(QRect(0, 0, 1920, 1040), t, tpScreenBottom), QPoint(720, 920));
    // A reference smaller than the toast keeps 8 pixels from the left and top edges.
    EXPECT_EQ(OvToastPlace(QRect(10, 20, 300, 50), t, tpOwnerCenter), QPoint(18, 28));
    // Here x = (200 - 480) / 2 and y = 60 - 72 - 48 are both negative, so both clamp to the
    // 8-pixel margin.
    EXPECT_EQ(OvToastPlace(QRect(0, 0, 200, 60), t, tpOwnerBottom), QPoint(8, 8));
}

TEST(Toast, DurationStyleAndFocus) {
    // A message that is blank after trimming shows nothing and returns null, even when the blank
    // comes out of formatting.
    EXPECT_EQ(ShowFormToast(nullptr, tsInfo, S("   ")), nullptr);
    EXPECT_EQ(ShowFormToastFmtTR(nullptr, tsInfo, S("%s"), {S(" ")}), nullptr);

    QWidget owner;
    auto* edit = new QLineEdit(&owner);
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    QApplication::setActiveWindow(&owner);
    edit->setFocus();
    // Asks for 300 ms, which is below the floor, so the duration is raised to C_OV_TOAST_MIN_MS;
    // the %d takes the integer argument.
    QPointer<TFormToast> t =
        ShowFormToastFmtTR(&owner, tsWarning, S("El portapapeles se vaciará en %d segundos."), {15}, 300);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->DurationMs(), C_OV_TOAST_MIN_MS);
    EXPECT_EQ(t->lblMsg->text(), S("El portapapeles se vaciará en 15 segundos."));
    // tsWarning selects this background; each style has its own fixed colour.
    EXPECT_EQ(t->BackgroundColor(), QColor(140, 90, 20));
    EXPECT_TRUE(t->isVisible());
    EXPECT_FALSE(t->isModal());
    // The toast must take neither keyboard focus nor window activation, so typing in the owner
    // goes on.
    EXPECT_EQ(owner.focusWidget(), edit);
    EXPECT_EQ(QApplication::activeWindow(), &owner);
    // Placed over its owner's frame.
    const QPoint expected = OvToastPlace(owner.frameGeometry(), t->size(), tpOwnerCenter);
    // Placement uses the owner's frame geometry, which includes the window frame, rather than its
    // client rectangle.
    EXPECT_EQ(t->pos(), expected);
    // It closes and frees itself when its time is up.
    QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 3000);

    // A click dismisses it at once.
    QPointer<TFormToast> t2 = ShowFormToast(&owner, tsError, S("Error"));
    ASSERT_TRUE(t2);
    // A click on the message label is enough; the QPointer turns null once the toast has deleted
    // itself.
    QTest::mouseClick(t2->lblMsg, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(t2.isNull(), 1000);
}

TEST(NotesEdit, DiscardQuestion) {
    // Each queued answer is used by the next modal dialog, and every dialog shown is recorded in
    // Dialogs.
    TOvScriptedPrompt prompt;
    // Typing and cancelling asks; answering Cancel keeps the editor open with the text.
    TFormNotesEdit f;
    f.SetNotes(S("uno"));
    f.show();
    QTest::keyClicks(f.memoNotas, S("dos"));
    // The script checks the question's text and title, then answers Cancel without showing
    // anything.
    prompt.AnswerDialog([](QDialog* d) {
        auto* c = qobject_cast<TFormConfirm*>(d);
        EXPECT_TRUE(c && c->lblMensaje->text() == S("Confirme que desea salir sin guardar los datos"));
        EXPECT_EQ(d->windowTitle(), S("Cancelar"));
        return int(mrCancel);
    });
    f.btCancelar->click();
    // Answering Cancel to the question leaves the editor open with the typed text still in place.
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.memoNotas->toPlainText().contains(S("dos")));
    // The close box asks the same.
    prompt.AnswerDialog(mrOk);
    // The close box raises the same question; answering OK to discarding closes the form, whose
    // own result is mrCancel.
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), mrCancel);
    // Two questions were asked, one for each close attempt.
    EXPECT_EQ(prompt.Dialogs.size(), 2);

    // Without changes Cancel closes at once.
    TFormNotesEdit g;
    g.SetNotes(S("a\r\nb"));
    g.show();
    g.btCancelar->click();
    EXPECT_FALSE(g.isVisible());
    // Notes that were not changed close without a question, so the count is still 2.
    EXPECT_EQ(prompt.Dialogs.size(), 2);
    EXPECT_EQ(g.Notes(), S("a\r\nb")); // unchanged text keeps its own line breaks
}

TEST(NotesEdit, DialogCaptionReadOnlyAndResult) {
    TOvScriptedPrompt prompt;
    QString caption;
    // Returning -1 tells the prompt that the script closed the dialog itself, so the dialog's own
    // result stands.
    prompt.AnswerDialog([&caption](QDialog* d) {
        caption = d->windowTitle();
        auto* f = qobject_cast<TFormNotesEdit*>(d);
        f->memoNotas->setPlainText(S("nuevas"));
        f->btAceptar->click();
        return -1;
    });
    QString text = S("viejas");
    // The caption is trimmed and appended after a dash; accepting writes the edited text back and
    // returns true.
    EXPECT_TRUE(EditNotesDialog(text, S(" Notas "), false));
    EXPECT_EQ(text, S("nuevas"));
    EXPECT_EQ(caption, S("Editor de notas — Notas"));

    prompt.AnswerDialog([&caption](QDialog* d) {
        caption = d->windowTitle();
        auto* f = qobject_cast<TFormNotesEdit*>(d);
        // In read-only mode the accept button is hidden and Cancel becomes Close.
        EXPECT_FALSE(f->btAceptar->isVisible());
        EXPECT_EQ(f->btCancelar->text(), S("&Cerrar"));
        EXPECT_TRUE(f->memoNotas->isReadOnly());
        f->memoNotas->setFocus();
        QTest::keyClick(f->memoNotas, Qt::Key_Escape);
        return -1;
    });
    QPlainTextEdit memo;
    memo.setPlainText(S("fijas"));
    memo.setReadOnly(true);
    // Escape closes the read-only editor; the call returns false and leaves the memo's text
    // untouched.
    EXPECT_FALSE(EditNotesFromMemo(&memo, QString()));
    EXPECT_EQ(caption, S("Editor de notas"));
    EXPECT_EQ(memo.toPlainText(), S("fijas"));
    // A null memo returns false without opening a dialog, which the count of 2 below confirms.
    EXPECT_FALSE(EditNotesFromMemo(nullptr, QString()));
    EXPECT_EQ(prompt.Dialogs.size(), 2); // no discard question in read-only mode
}

TEST(NotesEdit, ButtonCaptionsInTheActiveLanguage) {
    // Showing refreshes the bar in the active language without undoing a renamed button.
    const struct {
        const char* lang;
        bool readOnly;
        const char *ok, *cancel, *cancelHint;
    } cases[] = {
        {"en", true, "&OK", "&Close", "Close"},
        {"de", true, "&OK", "&Schließen", "Schließen"},
        {"en", false, "&OK", "&Cancel", "Cancel changes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + (c.readOnly ? " read-only" : " editable"));
        // Switches the active language for this case only and restores it when the case ends.
        TScopedTestLanguage lang(QString::fromLatin1(c.lang));
        ASSERT_TRUE(lang.Active);
        TOvScriptedPrompt prompt;
        prompt.AnswerDialog([&c](QDialog* d) {
            auto* f = qobject_cast<TFormNotesEdit*>(d);
            EXPECT_EQ(f->btCancelar->text(), S(c.cancel));
            EXPECT_EQ(f->btCancelar->toolTip(), S(c.cancelHint));
            EXPECT_EQ(f->btAceptar->text(), S(c.ok));
            EXPECT_EQ(f->btAceptar->isVisible(), !c.readOnly);
            return int(mrCancel);
        });
        QString text = S("notas");
        // The read-only cases show Close with a short hint; the editable case keeps Cancel with
        // the longer hint.
        EditNotesDialog(text, QString(), c.readOnly);
        EXPECT_EQ(prompt.Dialogs.size(), 1);
    }
}

TEST(InfoMemo, ReadOnlyViewer) {
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormInfoMemo*>(d);
        EXPECT_EQ(d->windowTitle(), S("Ayuda"));
        // The tags stay literal because the memo shows plain text, not rich text.
        EXPECT_EQ(f->memoHelp->toPlainText(), S("Texto <b>plano</b>"));
        EXPECT_TRUE(f->memoHelp->isReadOnly());
        EXPECT_EQ(f->memoHelp->palette().color(QPalette::Base), QColor(251, 254, 199));
        // Escape goes to the focused child, or to the dialog itself when nothing has focus, and
        // must close it.
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        return -1;
    });
    ShowFormInfoMemoTR(nullptr, S("Ayuda"), S("Texto <b>plano</b>"));
    EXPECT_EQ(prompt.Dialogs.size(), 1);
    // Closing with Escape records mrClose rather than mrCancel.
    EXPECT_EQ(prompt.Dialogs[0].Result, mrClose);
}
