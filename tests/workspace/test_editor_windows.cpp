// The windows over the editors' rules: script editor, sequence editor, token picker and the
// icon-site list, driven offscreen through the scripted prompt.
#include "common/testutil.h"
#include "common/window_checks.h"
#include "forms/fformconfirm.h"
#include "forms/fformvalidar.h"
#include "forms/uprompt_script.h"
#include "workspace/uiconweb.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Converts a UTF-8 literal to QString, so the Spanish captions with accents and the em dash in
// titles compare correctly against widget texts.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Collects one column's texts top to bottom; a missing cell gives an empty string, so the list
// keeps one entry per row and row positions still line up in comparisons.
QStringList column(const QTableWidget* g, int col) {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out << (g->item(r, col) ? g->item(r, col)->text() : QString());
    return out;
}

// A dialog script that checks it got the discard question and answers it.
TOvScriptedPrompt::TDialogScript discardQuestion(int answer) {
    // The captured answer becomes the dialog's result, so callers choose whether the confirm
    // dialog declines (mrCancel) or agrees to discard (mrOk).
    return [answer](QDialog* d) {
        auto* c = qobject_cast<TFormConfirm*>(d);
        EXPECT_TRUE(c && c->lblMensaje->text() == S("Confirme que desea salir sin guardar los datos"));
        return answer;
    };
}

// ---------------------------------------------------------------- token picker

TEST(ScriptCmds, RowsOfBothModes) {
    // The full list has 20 rows and the keys-only list 15; the keys-only rows leave out pause,
    // delay and the CTRL+ALT+DEL spelling but keep {CAD}, and both lists start with {ENTER}.
    EXPECT_EQ(ScriptCmdRows(false).size(), 20);
    QStringList keys;
    for (int i : ScriptCmdRows(true))
        keys << S(C_CMDS[i].Token);
    EXPECT_EQ(keys.size(), 15);
    EXPECT_FALSE(keys.contains(S("{PAUSE}")) || keys.contains(S("{DELAY:ms}")) ||
                 keys.contains(S("{CTRL+ALT+DEL}")));
    EXPECT_TRUE(keys.contains(S("{CAD}")));
    EXPECT_EQ(keys.first(), S("{ENTER}"));

    // A fresh picker has no target memo, so Insertar starts disabled; SetTarget plus the refill
    // and caption steps switch it to keys-only with its own title and button text.
    TFormScriptCmds f;
    EXPECT_EQ(f.grid->rowCount(), 20);
    EXPECT_EQ(f.grid->currentRow(), 0);
    EXPECT_FALSE(f.btnInsertar->isEnabled());
    EXPECT_EQ(f.btnInsertar->text(), S("Insertar"));
    EXPECT_EQ(f.windowTitle(), S("Zandor Manager — Comandos de script"));
    QPlainTextEdit memo;
    f.SetTarget(&memo);
    f.SetKeysOnly(true);
    f.FillCommands();
    f.ApplyLocalizedCaptions();
    EXPECT_EQ(f.grid->rowCount(), 15);
    EXPECT_EQ(f.windowTitle(), S("Zandor Manager — Teclas de secuencia"));
    EXPECT_EQ(f.btnInsertar->text(), S("Insertar tecla"));
    EXPECT_TRUE(f.btnInsertar->isEnabled());
    EXPECT_TRUE(f.property("KeysOnly").toBool());
}

TEST(ScriptCmds, InsertingAtTheCaret) {
    // The caret sits between "ab" and "cd", so every token lands at offset 2 and later tokens
    // follow the earlier ones.
    TOvScriptedPrompt prompt;
    QPlainTextEdit memo;
    memo.setPlainText(S("abcd"));
    QTextCursor c = memo.textCursor();
    c.setPosition(2);
    memo.setTextCursor(c);

    // Row 0 by button, row 1 by Return and row 2 by Space each insert one token; after each
    // insertion the caret moves past the token, which is why they end up in list order.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormScriptCmds*>(d);
        EXPECT_TRUE(f);
        if (!f) return int(mrCancel);
        EXPECT_FALSE(f->KeysOnly());
        EXPECT_EQ(f->btnInsertar->text(), S("Insertar en script"));
        // Two tokens in a row stand side by side.
        f->btnInsertar->click();
        f->grid->setCurrentCell(1, 0);
        f->grid->setFocus();
        QTest::keyClick(f->grid, Qt::Key_Return);
        // Shift+Space does not insert; Space does, and the picker stays open.
        f->grid->setCurrentCell(2, 0);
        // Shift+Space must leave the memo unchanged, which the check right after it proves before
        // plain Space adds {ESC}.
        QTest::keyClick(f->grid, Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_EQ(memo.toPlainText(), S("ab{ENTER}{TAB}cd"));
        QTest::keyClick(f->grid, Qt::Key_Space);
        EXPECT_TRUE(f->isVisible());
        return int(mrClose);
    });
    ShowScriptCommandsHelp(&memo);
    EXPECT_EQ(memo.toPlainText(), S("ab{ENTER}{TAB}{ESC}cd"));
    // The caret ends after the last token: 2 for "ab", 7 for "{ENTER}", 5 for "{TAB}" and 5 for
    // "{ESC}" give 19.
    EXPECT_EQ(memo.textCursor().position(), 2 + 7 + 5 + 5);
    EXPECT_FALSE(memo.textCursor().hasSelection());

    // With a selection the token goes in at its start and the selection stays in the text.
    c = memo.textCursor();
    // Selecting "ab" (offsets 0 to 2) checks that insertion goes at the selection's start and does
    // not replace the selected text.
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    memo.setTextCursor(c);
    // The keys-only entry point opens the 15-row list, where row 14 is the last row and holds
    // {CAD}.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormScriptCmds*>(d);
        EXPECT_EQ(f->grid->rowCount(), 15);
        f->grid->setCurrentCell(14, 0); // {CAD}
        f->InsertSelected();
        return int(mrClose);
    });
    ShowScriptKeyCommandsHelp(&memo);
    EXPECT_EQ(memo.toPlainText(), S("{CAD}ab{ENTER}{TAB}{ESC}cd"));
    // Unanswered counts queued answers no dialog consumed; zero means each scripted answer met
    // exactly one dialog.
    EXPECT_EQ(prompt.Unanswered, 0);
}

// ---------------------------------------------------------------- icon sites

TEST(IconWeb, OpensTheSelectedSite) {
    TOvScriptedPrompt prompt;
    TFormIconWeb f;
    // The site list has ten rows, numbered 1 to 10 in column 0, with names in column 1.
    ASSERT_EQ(f.grid->rowCount(), 10);
    EXPECT_EQ(column(f.grid, 0).first(), S("1"));
    EXPECT_EQ(column(f.grid, 0).last(), S("10"));
    EXPECT_EQ(column(f.grid, 1), (QStringList{S("Iconmonstr"), S("Iconos8"), S("Pixabay"), S("Magnific"),
                                              S("Google Material Icons"), S("Lucide"), S("Heroicons"),
                                              S("Tabler Icons"), S("Bootstrap Icons"), S("Phosphor Icons")}));
    EXPECT_EQ(f.grid->currentRow(), 0);
    f.show();

    // The button opens row 0; then row 4 is opened by Space and again by Enter, which makes three
    // browser calls in all, while the window stays open.
    f.btnAbrir->click();
    f.grid->setCurrentCell(4, 1);
    f.grid->setFocus();
    QTest::keyClick(f.grid, Qt::Key_Space);
    QTest::keyClick(f.grid, Qt::Key_Enter);
    ASSERT_EQ(prompt.Urls.size(), 3);
    EXPECT_EQ(prompt.Urls[0], QUrl(S("https://iconmonstr.com/")));
    EXPECT_EQ(prompt.Urls[1], QUrl(S("https://fonts.google.com/icons")));
    EXPECT_TRUE(f.isVisible());
    // Every entry of the site table must parse as a URL with the https scheme; the streamed Url
    // names the failing entry.
    for (const TWebIconSource& s : C_WEB_ICON_SOURCES)
        EXPECT_TRUE(QUrl(S(s.Url)).isValid() && QUrl(S(s.Url)).scheme() == S("https")) << s.Url;

    // A browser that does not start: the message with the address.
    prompt.OpenUrlResult = false;
    // Index 9 is the last of the ten zero-based rows. Indexes 10 and -1 return false without
    // reaching the browser, so the URL count rises only from 3 to 4.
    EXPECT_FALSE(OpenIconWebSource(9));
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, S("No se pudo abrir el navegador.\nhttps://phosphoricons.com/"));
    EXPECT_FALSE(OpenIconWebSource(10));
    EXPECT_FALSE(OpenIconWebSource(-1));
    EXPECT_EQ(prompt.Urls.size(), 4);
}

// ---------------------------------------------------------------- opening keys of the pickers

// Each picker says Enter and Space add the selected row: it opens on its list with the first row
// selected and no button drawn as Enter's; Enter and Space then add that row, Esc leaves.
TEST(Pickers, OpenOnTheListWhereEnterAndSpaceAdd) {
    // Each case names a picker, opens it against a memo, and states what Return plus Space should
    // leave behind.
    struct TCase {
        const char* Name;
        std::function<void(QPlainTextEdit*)> Open;
        QString Added; // what the memo holds after Enter and Space (the browser's address for sites)
    };
    const TCase cases[] = {
        {"script commands", [](QPlainTextEdit* m) { ShowScriptCommandsHelp(m); }, S("{ENTER}{ENTER}")},
        {"sequence keys", [](QPlainTextEdit* m) { ShowScriptKeyCommandsHelp(m); }, S("{ENTER}{ENTER}")},
        {"icon sites", [](QPlainTextEdit*) { ShowIconWebSourcesDialog(); }, S("https://iconmonstr.com/")},
    };
    // Each case gets its own prompt and memo, so recorded URLs, dialogs and memo text never carry
    // over between pickers.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOvScriptedPrompt prompt;
        QPlainTextEdit memo;
        QString focus, drawn;
        int current = -1;
        bool left = false;
        // Records focus, current row and default-looking buttons before any key is sent; the
        // scripted keys then run while the dialog is modal.
        prompt.AnswerDialog([&](QDialog* d) {
            EXPECT_TRUE(wincheck::activate(d));
            auto* grid = d->findChild<QTableWidget*>(S("grid"));
            focus = wincheck::nameOf(QApplication::focusWidget());
            current = grid ? grid->currentRow() : -1;
            // The current row must also be selected, so a key that acts on the selection and one
            // that acts on the current row reach the same entry.
            if (grid && current >= 0) EXPECT_TRUE(grid->selectionModel()->isRowSelected(current, {}));
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                if (wincheck::drawnAsEnterButton(b)) drawn += wincheck::nameOf(b);
            // Return and Space each add row 0 once and must not close the picker; only Esc, sent
            // next, is expected to close it.
            for (Qt::Key k : {Qt::Key_Return, Qt::Key_Space}) {
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, k);
                EXPECT_TRUE(d->isVisible());
            }
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Escape);
            left = !d->isVisible();
            // Returns -1, as the editor scripts below do after the dialog has already closed
            // itself through its own key or button.
            return -1;
        });
        c.Open(&memo);
        EXPECT_EQ(focus, S("grid"));
        EXPECT_EQ(current, 0);
        EXPECT_EQ(drawn, QString());
        EXPECT_TRUE(left);
        // Site cases are told apart by their https prefix: their result is two browser calls for
        // row 0, and the memo stays untouched.
        if (c.Added.startsWith(S("https"))) {
            EXPECT_EQ(prompt.Urls, (QList<QUrl>{QUrl(c.Added), QUrl(c.Added)}));
        } else {
            EXPECT_EQ(memo.toPlainText(), c.Added);
        }
        EXPECT_EQ(prompt.Unanswered, 0);
    }
}

// ---------------------------------------------------------------- script editor

TEST(ScriptEdit, AcceptWritesBackWhatWasTyped) {
    TOvScriptedPrompt prompt;
    // Id is set outside the dialog to check that accepting never changes it.
    TScriptRec rec = NewScriptRec();
    rec.Id = 5;
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormScriptEdit*>(d);
        EXPECT_TRUE(f);
        if (!f) return int(mrCancel);
        EXPECT_EQ(f->windowTitle(), S("Zandor Manager — Nuevo script"));
        EXPECT_EQ(f->focusWidget(), f->edtDescripcion);
        // Spaces around the typed description are trimmed on accept, giving "Portal".
        QTest::keyClicks(f->edtDescripcion, S("  Portal  "));
        // The memo holds LF line breaks, and the record gets CR LF, as the check on Script shows.
        f->memoScript->setPlainText(S("usuario{TAB}\nclave{ENTER}"));
        f->chkPasoAPaso->setChecked(true);
        f->btAceptar->click();
        return -1;
    });
    EXPECT_TRUE(EditScriptDialog(rec, true));
    EXPECT_EQ(rec.Descripcion, S("Portal"));
    EXPECT_EQ(rec.Script, S("usuario{TAB}\r\nclave{ENTER}"));
    EXPECT_TRUE(rec.PasoAPaso);
    EXPECT_EQ(rec.Id, 5);

    // Untouched texts come back exactly as they were, line breaks included.
    TScriptRec old = rec;
    // A lone CR in Notas survives an accept that did not touch the notes, so untouched fields are
    // returned exactly as stored.
    old.Notas = S("a\rb");
    rec = old;
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormScriptEdit*>(d);
        EXPECT_EQ(f->windowTitle(), S("Zandor Manager — Editar script"));
        f->btAceptar->click();
        return -1;
    });
    EXPECT_TRUE(EditScriptDialog(rec, false));
    EXPECT_EQ(rec.Notas, old.Notas);
    EXPECT_EQ(rec.Script, old.Script);
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST(ScriptEdit, RefusedAcceptAndDiscardQuestion) {
    TOvScriptedPrompt prompt;
    TFormScriptEdit f;
    TScriptRec rec = NewScriptRec();
    rec.Descripcion = S("Login");
    rec.Script = S("x");
    // The second argument false loads in edit mode; true gives the "Nuevo script" title seen in
    // the test above.
    f.LoadRecord(rec, false);
    f.show();

    // Nothing changed: Cancelar closes without a question.
    f.btCancelar->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    // A script over the limit: the validation list, the editor stays open.
    f.show();
    // The validation list gets exactly one row; dismissing it with Cancel leaves the editor open
    // and the record unsaved.
    f.memoScript->setPlainText(QString(1025, QChar(0xF1)));
    prompt.AnswerDialog([](QDialog* d) {
        auto* v = qobject_cast<TFormValidar*>(d);
        EXPECT_TRUE(v && v->gridMensajes->rowCount() == 1);
        return int(mrCancel);
    });
    f.btAceptar->click();
    EXPECT_TRUE(f.isVisible());

    // Changed: Esc asks; declining keeps it open, confirming closes.
    prompt.AnswerDialog(discardQuestion(mrCancel));
    // Esc in the memo starts the same close path as Cancelar, so it asks first; mrCancel on the
    // question keeps the editor open.
    QTest::keyClick(f.memoScript, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    prompt.AnswerDialog(discardQuestion(mrOk));
    // Closing through the window also asks; mrOk lets it close with result mrCancel.
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), mrCancel);

    // Only the step-by-step box changed also counts.
    f.LoadRecord(rec, false);
    f.show();
    f.chkPasoAPaso->setChecked(true);
    prompt.AnswerDialog(discardQuestion(mrOk));
    f.btCancelar->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST(ScriptEdit, MemoKeepsToTheLimitWhenTyping) {
    TFormScriptEdit f;
    f.LoadRecord(NewScriptRec(), true);
    f.show();
    // 2046 characters plus four typed ones keep only "bc", capping typing at 2048; inserting "zz"
    // at the start also leaves 2048 characters.
    f.memoScript->setPlainText(QString(2046, QLatin1Char('a')));
    f.memoScript->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.memoScript, S("bcde"));
    EXPECT_EQ(f.memoScript->toPlainText(), QString(2046, QLatin1Char('a')) + S("bc"));
    f.memoScript->moveCursor(QTextCursor::Start);
    f.memoScript->insertPlainText(S("zz"));
    EXPECT_EQ(f.memoScript->toPlainText().size(), 2048);
    f.done(mrCancel);
}

TEST(ScriptEdit, LoadAndSaveFiles) {
    TOvScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString login = dir.filePath(S("login.ovscript"));
    // The file has LF line breaks and a trailing newline, and it loads into the memo unchanged.
    ASSERT_TRUE(zmtest::writeAll(login, "usuario{TAB}\nclave{ENTER}\n"));
    const QString big = dir.filePath(S("big.txt"));
    QByteArray thirty;
    for (int i = 0; i < 30; ++i)
        thirty += QByteArray(i < 20 ? 67 : 66, 'x') + "\n";
    ASSERT_TRUE(zmtest::writeAll(big, thirty));

    TFormScriptEdit f;
    f.LoadRecord(NewScriptRec(), true);
    f.show();

    // An empty description takes the file's name.
    prompt.AnswerFile(login);
    // The description was empty, so loading fills it with the file name without folder or
    // extension.
    f.btnLoadScript->click();
    ASSERT_EQ(prompt.FileDialogs.size(), 1);
    EXPECT_EQ(prompt.FileDialogs[0].Title, S("Cargar script"));
    EXPECT_EQ(prompt.FileDialogs[0].Filter, S("Scripts|*.txt;*.ovscript|Todos|*.*"));
    EXPECT_EQ(prompt.FileDialogs[0].DefaultExt, S("txt"));
    EXPECT_EQ(f.memoScript->toPlainText(), S("usuario{TAB}\nclave{ENTER}\n"));
    EXPECT_EQ(f.edtDescripcion->text(), S("login"));

    // 2000 characters in 30 lines are refused and leave the memo as it was.
    prompt.AnswerFile(big);
    f.btnLoadScript->click();
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, S("El script no puede superar 2048 caracteres."));
    EXPECT_EQ(f.memoScript->toPlainText(), S("usuario{TAB}\nclave{ENTER}\n"));

    // Cancelled dialogs do nothing.
    prompt.AnswerFileCancel();
    f.btnLoadScript->click();
    prompt.AnswerFileCancel();
    f.btnSaveScript->click();

    // Saving proposes the description (or "script") and writes CR LF lines.
    f.edtDescripcion->clear();
    const QString out = dir.filePath(S("out.txt"));
    prompt.AnswerFile([&](TOvFileDialog& d) {
        EXPECT_EQ(d.FileName, S("script.txt"));
        EXPECT_EQ(d.Title, S("Guardar script"));
        EXPECT_TRUE(d.OverwritePrompt);
        d.FileName = out;
        return true;
    });
    f.btnSaveScript->click();
    // The saved file has CR LF line endings, and a successful save adds no message, so the count
    // stays at 1.
    EXPECT_EQ(zmtest::readAll(out), QByteArray("usuario{TAB}\r\nclave{ENTER}\r\n"));
    EXPECT_EQ(prompt.Messages.size(), 1);
    f.done(mrCancel);
}

// ---------------------------------------------------------------- sequence editor

TSecuenciaRec sampleSecuencia() {
    TSecuenciaRec rec = NewSecuenciaRec();
    rec.Id = 3;
    rec.Descripcion = S("VPN");
    // Three stored steps, where only the key step carries a value; the grid shows an empty value
    // for the other two.
    rec.PasosJson = S(R"([{"type":"send_user"},{"type":"key","token":"{TAB}"},{"type":"send_password"}])");
    return rec;
}

TEST(SecuenciaEdit, GridAndStepButtons) {
    TOvScriptedPrompt prompt;
    TFormSecuenciaEdit f;
    f.LoadRecord(sampleSecuencia(), false);
    f.show();
    EXPECT_EQ(f.windowTitle(), S("Zandor Manager — Editar secuencia"));
    EXPECT_EQ(column(f.gridPasos, 0),
              (QStringList{S("Enviar usuario"), S("Tecla / atajo"), S("Enviar clave")}));
    EXPECT_EQ(column(f.gridPasos, 1), (QStringList{S(""), S("{TAB}"), S("")}));
    // The type combo has 11 entries; index 0 needs no value, so the value edit starts hidden.
    EXPECT_EQ(f.cmbPasoTipo->count(), 11);
    EXPECT_EQ(f.cmbPasoTipo->currentIndex(), 0);
    EXPECT_TRUE(f.edtPasoValor->isHidden());

    // The value edit shows for key, text and delay, with their labels.
    f.cmbPasoTipo->setCurrentIndex(C_PASO_TEXT);
    EXPECT_FALSE(f.edtPasoValor->isHidden());
    EXPECT_EQ(f.lblPasoValor->text(), S("Introducir texto"));
    // The text value is trimmed to "hola", the edit is cleared after adding, and the new step at
    // row 3 becomes the selected one.
    QTest::keyClicks(f.edtPasoValor, S("  hola  "));
    f.btnAddPaso->click();
    EXPECT_EQ(f.edtPasoValor->text(), QString());
    EXPECT_EQ(f.gridPasos->rowCount(), 4);
    EXPECT_EQ(f.SelectedPaso(), 3);
    EXPECT_EQ(f.gridPasos->item(3, 1)->text(), S("hola"));
    f.cmbPasoTipo->setCurrentIndex(0);
    EXPECT_TRUE(f.edtPasoValor->isHidden());

    // Refusals are messages that change nothing.
    f.cmbPasoTipo->setCurrentIndex(C_PASO_KEY);
    // "pause" given as a key value is refused with a message, and the step count stays at 4.
    f.edtPasoValor->setText(S("pause"));
    f.btnAddPaso->click();
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_TRUE(prompt.Messages[0].Message.startsWith(S("Las macros de flujo")));
    EXPECT_EQ(f.Pasos().Count(), 4);

    // "Espera…" prepares a delay of 500 without adding it.
    f.edtPasoValor->clear();
    // The delay button only prepares the form: delay type, value 500 and the Milisegundos label,
    // with no step added.
    f.btnAddDelay->click();
    EXPECT_EQ(f.cmbPasoTipo->currentIndex(), C_PASO_DELAY);
    EXPECT_EQ(f.edtPasoValor->text(), S("500"));
    EXPECT_EQ(f.lblPasoValor->text(), S("Milisegundos"));
    EXPECT_EQ(f.Pasos().Count(), 4);
    // 90000 is stored as 60000, so delays are clamped to 60000 ms and the grid shows the unit.
    f.edtPasoValor->setText(S("90000"));
    f.btnAddPaso->click();
    EXPECT_EQ(f.gridPasos->item(4, 1)->text(), S("60000 ms"));

    // Moving keeps the moved step selected; the ends do nothing.
    f.gridPasos->selectRow(0);
    EXPECT_FALSE(f.btnUp->isEnabled());
    EXPECT_TRUE(f.btnDown->isEnabled());
    f.btnDown->click();
    EXPECT_EQ(f.SelectedPaso(), 1);
    EXPECT_EQ(f.gridPasos->item(1, 0)->text(), S("Enviar usuario"));
    f.gridPasos->selectRow(4);
    EXPECT_FALSE(f.btnDown->isEnabled());
    // On the last row, Down is disabled and clicking it leaves the selection at 4; Up then moves
    // the step to row 3.
    f.btnDown->click();
    EXPECT_EQ(f.SelectedPaso(), 4);
    f.btnUp->click();
    EXPECT_EQ(f.SelectedPaso(), 3);

    // Removing goes at once; with one step left neither move button works.
    for (int i = 0; i < 4; ++i) {
        f.gridPasos->selectRow(0);
        f.btnRemovePaso->click();
    }
    EXPECT_EQ(f.Pasos().Count(), 1);
    EXPECT_FALSE(f.btnUp->isEnabled());
    EXPECT_FALSE(f.btnDown->isEnabled());
    EXPECT_TRUE(f.btnRemovePaso->isEnabled());
    // Removing the last step empties the grid and disables the remove button.
    f.btnRemovePaso->click();
    EXPECT_EQ(f.gridPasos->rowCount(), 0);
    EXPECT_FALSE(f.btnRemovePaso->isEnabled());
    f.done(mrCancel);
}

TEST(SecuenciaEdit, PickingAKey) {
    TOvScriptedPrompt prompt;
    TFormSecuenciaEdit f;
    f.LoadRecord(NewSecuenciaRec(), true);
    f.show();
    EXPECT_EQ(f.windowTitle(), S("Zandor Manager — Nueva secuencia"));
    // The picker in keys-only mode; a chosen key becomes a key step at once.
    prompt.AnswerDialog([](QDialog* d) {
        // The sequence editor opens the picker in keys-only mode, where row 1 is {TAB}.
        auto* p = qobject_cast<TFormScriptCmds*>(d);
        EXPECT_TRUE(p && p->KeysOnly());
        if (!p) return int(mrCancel);
        p->grid->setCurrentCell(1, 0); // {TAB}
        p->InsertSelected();
        return int(mrClose);
    });
    f.btnAddKey->click();
    // The chosen key becomes a key step right away and the type combo switches to the key type.
    EXPECT_EQ(f.Pasos().BuildJson(), S(R"([{"type":"key","token":"{TAB}"}])"));
    EXPECT_EQ(f.cmbPasoTipo->currentIndex(), C_PASO_KEY);
    // Closing the picker without choosing adds nothing.
    prompt.AnswerDialog(mrClose);
    f.btnAddKey->click();
    EXPECT_EQ(f.Pasos().Count(), 1);
    f.done(mrCancel);
}

TEST(SecuenciaEdit, DiscardQuestionAfterReordering) {
    TOvScriptedPrompt prompt;
    TFormSecuenciaEdit f;
    f.LoadRecord(sampleSecuencia(), false);
    f.show();
    // Nothing changed: Esc closes without asking.
    QTest::keyClick(f.edtDescripcion, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    f.LoadRecord(sampleSecuencia(), false);
    f.show();
    // Moving row 2 up counts as a change, so Esc on the grid asks; mrCancel keeps the editor open.
    f.gridPasos->selectRow(2);
    f.btnUp->click();
    prompt.AnswerDialog(discardQuestion(mrCancel));
    QTest::keyClick(f.gridPasos, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    // Moving back is no change at all.
    f.btnDown->click();
    f.btCancelar->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(prompt.Dialogs.size(), 1);
}

TEST(SecuenciaEdit, AcceptAndRefusals) {
    TOvScriptedPrompt prompt;
    // Stored steps that are not JSON open as no steps; accepting then needs a step.
    TSecuenciaRec rec = sampleSecuencia();
    // Steps that are not valid JSON load as an empty grid; cancelling returns false and leaves the
    // stored text as it was.
    rec.PasosJson = S("[{oops");
    rec.Notas = S("n1\r\nn2");
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormSecuenciaEdit*>(d);
        EXPECT_EQ(f->gridPasos->rowCount(), 0);
        return int(mrCancel);
    });
    EXPECT_FALSE(EditSecuenciaDialog(rec, false));
    EXPECT_EQ(rec.PasosJson, S("[{oops"));

    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormSecuenciaEdit*>(d);
        f->edtDescripcion->setText(S("  Nuevo  "));
        // Accepting with no steps opens the validation list, answered by the second script, and
        // the editor stays visible.
        f->btAceptar->click(); // no steps: the validation list
        EXPECT_TRUE(f->isVisible());
        // Type index 10 needs no value, and the record stores this step as a pause step.
        f->cmbPasoTipo->setCurrentIndex(10);
        f->btnAddPaso->click();
        f->btAceptar->click();
        return -1;
    });
    prompt.AnswerDialog([](QDialog* d) {
        auto* v = qobject_cast<TFormValidar*>(d);
        EXPECT_TRUE(v && v->gridMensajes->rowCount() == 1);
        return int(mrCancel);
    });
    // (The validation list opens from inside the editor's script, so its answer comes second.)
    EXPECT_TRUE(EditSecuenciaDialog(rec, false));
    EXPECT_EQ(rec.Descripcion, S("Nuevo"));
    // Notes untouched in the dialog keep their CR LF exactly; the description is trimmed and the
    // Id stays 3.
    EXPECT_EQ(rec.Notas, S("n1\r\nn2"));
    EXPECT_EQ(rec.PasosJson, S(R"([{"type":"pause"}])"));
    EXPECT_EQ(rec.Id, 3);
    EXPECT_EQ(prompt.Unanswered, 0);
}

// A stored description longer than a one-line edit's default limit (32,767 characters) comes
// back whole when only another field changes.
TEST(EditorWindows, LongStoredDescriptionsAreKeptWhole) {
    TOvScriptedPrompt prompt;
    // 40000 characters is more than the 32,767 a one-line edit holds by default, so a length check
    // catches any truncation.
    const QString big = QString(40000, u'd');
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormScriptEdit*>(d);
        // Flipping the checkbox makes the record changed while the long description stays
        // untouched.
        f->chkPasoAPaso->setChecked(!f->chkPasoAPaso->isChecked());
        f->btAceptar->click();
        return -1;
    });
    TScriptRec script = NewScriptRec();
    script.Descripcion = big;
    script.Script = S("{USER}");
    EXPECT_TRUE(EditScriptDialog(script, false));
    EXPECT_EQ(script.Descripcion.size(), big.size());

    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormSecuenciaEdit*>(d);
        // Changing only the notes makes the sequence changed while its long description stays
        // untouched, so the size check tests the description field alone.
        f->memoNotas->setPlainText(S("otra nota"));
        f->btAceptar->click();
        return -1;
    });
    TSecuenciaRec secuencia = sampleSecuencia();
    secuencia.Descripcion = big;
    EXPECT_TRUE(EditSecuenciaDialog(secuencia, false));
    EXPECT_EQ(secuencia.Descripcion.size(), big.size());
    EXPECT_EQ(prompt.Unanswered, 0);
}

} // namespace
