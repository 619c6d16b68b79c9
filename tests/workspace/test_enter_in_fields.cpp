// Enter in a one-line field moves on to what is filled in next, as Tab would but past the field's
// own buttons (show, show as QR, generate, the web page, browse, the date picker) and the icon's,
// and after the last field to the button Enter then presses; the control it lands on is drawn as
// focused, as after Tab. A second Enter then shows no secret and opens no file dialog, page or
// window, whatever was typed.
#include "common/window_checks.h"
#include "forms/ufilenameedit.h"
#include "forms/uprompt_script.h"
#include "link/udeployemit.h"
#include "link/upairing.h"
#include "workspace/uajustes.h"
#include "workspace/uapplock.h"
#include "workspace/uclaveedit.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/ugenclave.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"
#include "workspace_testutil.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace wstest;

namespace {

using TPick = std::function<QWidget*(QWidget*)>;

// A control of the window, as its class names it.
template <class T, class F> TPick of(F get) {
    // The pick static_casts the window to T, so it holds only when the case's Make builds a T;
    // pairing a pick with another window type is undefined behaviour rather than a null result.
    return [get](QWidget* w) -> QWidget* { return get(static_cast<T*>(w)); };
}

// One row of the first test: a window factory, the field to click into, the text typed there, and
// the control that should hold the focus after the first Enter.
struct TEnterCase {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Make; // built as the program builds it, not shown yet
    // May return a widget with a focus proxy, which is why the focus is later compared against the
    // proxy when there is one.
    TPick Field;
    // UTF-8 text typed before Enter; an empty string types nothing and also skips the final check
    // on the field's text.
    const char* Typed;
    // Compared by nameOf, and by pointer or its focus proxy, with whatever holds the focus after
    // the first Enter.
    TPick Lands;
};

// What the look of a control owes to its focus: it looks otherwise once the focus has left it.
bool drawnFocused(QWidget* window, QWidget* w) {
    // Settling before each capture lets painting catch up; the focused image is taken first, then
    // the focus is cleared and a second image taken, and any difference between the two counts as
    // a drawn focus.
    wincheck::settle(window);
    const QImage focused = wincheck::focusSign(window, w);
    w->clearFocus();
    wincheck::settle(window);
    const bool differs = wincheck::focusSign(window, w) != focused;
    // The focus is given back with TabFocusReason so the caller continues on w, focused as a
    // keyboard user would leave it, before the second Enter.
    w->setFocus(Qt::TabFocusReason);
    wincheck::settle(window);
    return differs;
}

// findChildren returns hidden descendants too, so the list names every masked line edit in the
// window; comparing it before and after the second Enter catches a field switched to show its text
// in clear.
QStringList maskedEdits(QWidget* window) {
    QStringList out;
    for (QLineEdit* e : window->findChildren<QLineEdit*>())
        if (e->echoMode() != QLineEdit::Normal) out << wincheck::nameOf(e);
    return out;
}

// The windows as the program builds them, not shown yet.
using TMake = std::function<std::unique_ptr<QWidget>()>;

// The key-entry editor on a stored entry, on one of its pages (null: the one it opens on).
TMake keyEditor(qint64 clave, QWidget* TFormClaveEdit::*page = nullptr) {
    // Returns a factory rather than the window, so each case gets a fresh editor; the entry is
    // read when the factory runs, which is why the loops reopen the vault before calling Make. A
    // failed GetClave is only a non-fatal failure, and the editor is still loaded from the
    // unfilled record.
    return [clave, page]() -> std::unique_ptr<QWidget> {
        auto f = std::make_unique<TFormClaveEdit>();
        TClaveRec rec;
        QString err;
        EXPECT_TRUE(Vault.GetClave(clave, rec, err)) << s(err);
        f->LoadFromRec(rec, false);
        f->ApplyCaptions();
        // page is a pointer to a member of TFormClaveEdit; f.get()->*page reads that page widget
        // from this editor, and pgData switches to it before the window is first shown.
        if (page) f->pgData->setCurrentWidget(f.get()->*page);
        return f;
    };
}

// Builds a fresh group record under parent and loads it with the flag true, where keyEditor passes
// false.
TMake groupEditor(qint64 parent) {
    return [parent]() -> std::unique_ptr<QWidget> {
        auto f = std::make_unique<TFormGrupoEdit>();
        TGrupoRec rec = NewGrupoRec();
        rec.IdPadre = parent;
        f->LoadFromRec(rec, true);
        return f;
    };
}

// The sequence editor on a step type that takes a value.
std::unique_ptr<QWidget> sequenceEditor() {
    // The form isn't shown yet, so visibility is asked relative to the form.
    auto f = std::make_unique<TFormSecuenciaEdit>();
    f->LoadRecord(NewSecuenciaRec(), true);
    // Tries the step types from index 0 and stops at the first that makes edtPasoValor visible; if
    // none does, the loop runs out at count, the check below fails, and the editor is still
    // returned.
    for (int i = 0; i < f->cmbPasoTipo->count() && !f->edtPasoValor->isVisibleTo(f.get()); ++i)
        f->cmbPasoTipo->setCurrentIndex(i);
    EXPECT_TRUE(f->edtPasoValor->isVisibleTo(f.get()));
    return f;
}

// With create false this only unchecks rbCreate; the path is emptied either way so no earlier file
// name carries into the form.
TMake startForm(bool create) {
    return [create]() -> std::unique_ptr<QWidget> {
        auto f = std::make_unique<TFormVaultStart>();
        f->edtPath->SetFileName({});
        f->rbCreate->setChecked(create);
        return f;
    };
}

// The vault, root, dir, kPw and err used in both tests are not declared in this class and come
// from its base or from wstest.
class EnterInFieldsTest : public ProgramVaultTest {
protected:
    // Held as a member, so it lives for the whole test across every window built.
    NoUpdateServer noUpdates;
};

} // namespace

TEST_F(EnterInFieldsTest, EnterMovesOnToWhatIsFilledInNextWithTheFocusDrawn) {
    // A stored entry gives keyEditor something to load in every key-editor case.
    const qint64 clave = addClave(root, S("Banco"), S("ana"));
    const auto importer = [] { return std::make_unique<TFormImportKeePass>(nullptr, &Vault); };
    // Held as byte arrays for the whole test because the cases keep constData() pointers into them
    // as Typed; converting inline would leave those pointers dangling.
    const QByteArray kdbx = Fixture("kdbx/", "kxc31_aes_pw.kdbx").toUtf8();
    const QByteArray keyFile = Fixture("kdbx/", "key_v2.keyx").toUtf8();
    // Each case builds its own window, so their order doesn't matter; cases with empty Typed only
    // press Enter in the field.
    const std::vector<TEnterCase> cases = {
        {"key editor, password: past show, show as QR and generate", keyEditor(clave),
         of<TFormClaveEdit>([](auto* f) { return f->edtClave; }), "n0-se-ve",
         of<TFormClaveEdit>([](auto* f) { return f->edtUrl; })},
        {"key editor, web address: past the page's button", keyEditor(clave),
         of<TFormClaveEdit>([](auto* f) { return f->edtUrl; }), "https://banco.example",
         of<TFormClaveEdit>([](auto* f) { return f->chkDesactivada; })},
        {"key editor, user", keyEditor(clave), of<TFormClaveEdit>([](auto* f) { return f->edtUsuario; }),
         "ana", of<TFormClaveEdit>([](auto* f) { return f->edtClave; })},
        {"key editor, PIN: past show", keyEditor(clave, &TFormClaveEdit::tsConfig),
         of<TFormClaveEdit>([](auto* f) { return f->edtPin; }), "1234",
         of<TFormClaveEdit>([](auto* f) { return f->chkRequiereBiometria; })},
        {"key editor, TOTP secret: past show and show as QR", keyEditor(clave, &TFormClaveEdit::tsotp),
         of<TFormClaveEdit>([](auto* f) { return f->edtOtp; }), "GEZDGNBVGY3TQOJQ",
         of<TFormClaveEdit>([](auto* f) { return f->edtOtpDesc; })},
        {"key editor, expiry, the last field: past the date picker, the history and the read-only "
         "identifier to Aceptar",
         keyEditor(clave, &TFormClaveEdit::tsConfig),
         of<TFormClaveEdit>([](auto* f) { return f->edtCaducidad->Edit(); }), "31/12/2030",
         of<TFormClaveEdit>([](auto* f) { return f->btAceptar; })},
        {"start form, typed path: past browse", startForm(false),
         of<TFormVaultStart>([](auto* f) { return f->edtPath->edit; }), "/tmp/no-existe.zandordb",
         of<TFormVaultStart>([](auto* f) { return f->edtPass1; })},
        {"start form, password to open", startForm(false),
         of<TFormVaultStart>([](auto* f) { return f->edtPass1; }), "clave-segura",
         of<TFormVaultStart>([](auto* f) { return f->btnOk; })},
        {"start form, password to create", startForm(true),
         of<TFormVaultStart>([](auto* f) { return f->edtPass1; }), "clave-segura",
         of<TFormVaultStart>([](auto* f) { return f->edtPass2; })},
        {"KeePass import, typed path: past browse", importer,
         of<TFormImportKeePass>([](auto* f) { return f->edtFile->edit; }), kdbx.constData(),
         of<TFormImportKeePass>([](auto* f) { return f->edtPassword; })},
        {"KeePass import, typed key file: past browse to the button that opens", importer,
         of<TFormImportKeePass>([](auto* f) { return f->edtKeyFile->edit; }), keyFile.constData(),
         of<TFormImportKeePass>([](auto* f) { return f->btnOpenKdbx; })},
        {"pairing, identifier: past show and generate", [] { return std::make_unique<TFormPairing>(Vault); },
         of<TFormPairing>([](auto* f) { return f->edtUuid; }), "",
         of<TFormPairing>([](auto* f) { return f->memoPairNotas; })},
        {"pairing, PIN", [] { return std::make_unique<TFormPairing>(Vault); },
         of<TFormPairing>([](auto* f) { return f->edtPin1; }), "123456",
         of<TFormPairing>([](auto* f) { return f->edtPin2; })},
        {"pairing, validity: to the button that shows the QR",
         [] { return std::make_unique<TFormPairing>(Vault); },
         of<TFormPairing>([](auto* f) { return f->edtValidezMin; }), "5",
         of<TFormPairing>([](auto* f) { return f->btnPair; })},
        {"generator, length", [] { return std::make_unique<TFormGenClave>(); },
         of<TFormGenClave>([](auto* f) { return f->seKeyLen; }), "4",
         of<TFormGenClave>([](auto* f) { return f->chkUpper; })},
        {"generator, special characters: to generate", [] { return std::make_unique<TFormGenClave>(); },
         of<TFormGenClave>([](auto* f) { return f->edtSpecials; }), "#",
         of<TFormGenClave>([](auto* f) { return f->btnGenerateKey; })},
        {"group editor, parent: past the icon's buttons", groupEditor(root),
         of<TFormGrupoEdit>([](auto* f) { return f->cboGrupo; }), "",
         of<TFormGrupoEdit>([](auto* f) { return f->edtTitulo; })},
        {"settings, new password repeated: to change it",
         [] { return std::make_unique<TFormAjustes>(Vault, nullptr); },
         of<TFormAjustes>([](auto* f) { return f->edtNew2; }), "otra-clave-1",
         of<TFormAjustes>([](auto* f) { return f->btnCambiarClave; })},
        {"settings, export password", [] { return std::make_unique<TFormAjustes>(Vault, nullptr); },
         of<TFormAjustes>([](auto* f) { return f->edtXmlPassword; }), "exporta-1",
         of<TFormAjustes>([](auto* f) { return f->edtXmlPassword2; })},
        {"script editor, description",
         [] {
             auto f = std::make_unique<TFormScriptEdit>();
             f->LoadRecord(NewScriptRec(), true);
             return f;
         },
         of<TFormScriptEdit>([](auto* f) { return f->edtDescripcion; }), "Entrar",
         of<TFormScriptEdit>([](auto* f) { return f->memoNotas; })},
        {"sequence editor, step value: to add the step", sequenceEditor,
         of<TFormSecuenciaEdit>([](auto* f) { return f->edtPasoValor; }), "ana",
         of<TFormSecuenciaEdit>([](auto* f) { return f->btnAddPaso; })},
        {"main window, device user", [] { return std::make_unique<TFormMain>(); },
         of<TFormMain>([](auto* f) { return f->edtUsuario; }), "ana",
         of<TFormMain>([](auto* f) { return f->memoNotas; })},
        {"main window, read-only identifier: past show and pair",
         [] { return std::make_unique<TFormMain>(); }, of<TFormMain>([](auto* f) { return f->edtUuid; }), "",
         of<TFormMain>([](auto* f) { return f->edtNombre; })},
    };

    for (const TEnterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new scripted prompt per case, so its FileDialogs, Urls and Dialogs lists start empty;
        // message boxes are answered mrOk.
        TOvScriptedPrompt prompt;
        prompt.DefaultMessageAnswer = mrOk;
        // Closing the main window closes the vault.
        if (!Vault.IsOpen())
            ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err));
        const std::unique_ptr<QWidget> w = c.Make();
        w->show();
        // Focus and key events go only to the active window, so everything after depends on this
        // succeeding.
        ASSERT_TRUE(wincheck::activate(w.get()));
        QWidget* field = c.Field(w.get());
        QWidget* lands = c.Lands(w.get());
        ASSERT_TRUE(field && lands);
        // The focus as a click leaves it: the window shows no keyboard user's focus yet.
        w->setAttribute(Qt::WA_KeyboardFocusChange, false);
        // Line edits get a real left click 4 pixels in, at half height; other controls take the
        // focus directly with MouseFocusReason.
        if (qobject_cast<QLineEdit*>(field))
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
        else
            field->setFocus(Qt::MouseFocusReason);
        // The focus can sit on the field's proxy rather than the field itself.
        ASSERT_EQ(QApplication::focusWidget(), field->focusProxy() ? field->focusProxy() : field);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.Typed));
        // Taken after typing but before Enter, so only changes made by the Enters show in the
        // comparison.
        const QStringList masked = maskedEdits(w.get());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        wincheck::settle(w.get());
        QWidget* at = QApplication::focusWidget();
        // Names are compared first so a failure reports both controls readably.
        EXPECT_EQ(wincheck::nameOf(at), wincheck::nameOf(lands));
        // When the focus landed elsewhere the failure is already recorded, and the remaining
        // checks would test the wrong control, so the case ends.
        if (at != lands && at != lands->focusProxy()) continue;
        EXPECT_TRUE(w->testAttribute(Qt::WA_KeyboardFocusChange));
        EXPECT_TRUE(drawnFocused(w.get(), at)) << s(wincheck::nameOf(at));
        // A button other than a check box would be pressed by a second Enter, so for it the test
        // only checks that exactly one button is drawn as the Enter button.
        if (auto* b = qobject_cast<QAbstractButton*>(at); b && !qobject_cast<QCheckBox*>(b)) {
            // A button Enter then presses: drawn as such, and the only one.
            QStringList drawn;
            // Buttons belonging to another window are skipped; the expected list holds this
            // button's name alone.
            for (QAbstractButton* other : w->findChildren<QAbstractButton*>())
                if (other->window() == w.get() && wincheck::drawnAsEnterButton(other))
                    drawn << wincheck::nameOf(other);
            EXPECT_EQ(drawn, QStringList{wincheck::nameOf(b)});
            continue;
        }
        // A second Enter: nothing shown in clear, no file dialog, page or window.
        QTest::keyClick(at, Qt::Key_Return);
        wincheck::settle(w.get());
        // The same masked list as before the Enters means no secret was put in clear.
        EXPECT_EQ(maskedEdits(w.get()), masked);
        EXPECT_TRUE(prompt.FileDialogs.isEmpty());
        EXPECT_TRUE(prompt.Urls.isEmpty());
        EXPECT_TRUE(prompt.Dialogs.isEmpty());
        EXPECT_TRUE(w->isVisible());
        // contains rather than equality, since the field may already hold text and the click
        // leaves the caret near its start.
        if (auto* e = qobject_cast<QLineEdit*>(field); e && *c.Typed)
            EXPECT_TRUE(e->text().contains(QString::fromUtf8(c.Typed)));
    }
}

// Every one-line field and spin box of every window, on every page, as a click leaves the focus in
// it: Enter moves the focus on, drawn as a keyboard user's, never onto a button other than the one
// the fields are filled in for, and opens nothing. The main window's search box starts its search.
TEST_F(EnterInFieldsTest, EveryOneLineFieldMovesOnPastTheButtonsBesideIt) {
    // One stored entry so the key editor has something to load.
    const qint64 clave = addClave(root, S("Banco"), S("ana"));
    const std::vector<std::pair<const char*, TMake>> windows = {
        {"key editor", keyEditor(clave)},
        {"group editor", groupEditor(root)},
        {"settings", [] { return std::make_unique<TFormAjustes>(Vault, nullptr); }},
        {"generator", [] { return std::make_unique<TFormGenClave>(); }},
        {"script editor",
         [] {
             auto f = std::make_unique<TFormScriptEdit>();
             f->LoadRecord(NewScriptRec(), true);
             return f;
         }},
        {"sequence editor", sequenceEditor},
        {"KeePass import", [] { return std::make_unique<TFormImportKeePass>(nullptr, &Vault); }},
        {"pairing", [] { return std::make_unique<TFormPairing>(Vault); }},
        {"deployment validity", [] { return std::make_unique<TFormDeployEmit>(); }},
        {"start form, open", startForm(false)},
        {"start form, create", startForm(true)},
        {"main window", [] { return std::make_unique<TFormMain>(); }},
    };
    // Keeps enabled controls visible in this window: writable spin boxes, and writable line edits
    // that are not the inner editor of a spin box or combo box and not edtBuscar.
    const auto fieldsShown = [](QWidget* w) {
        QList<QWidget*> out;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (c->window() != w || !c->isVisibleTo(w) || !c->isEnabled()) continue;
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(c); spin && !spin->isReadOnly()) out << c;
            auto* e = qobject_cast<QLineEdit*>(c);
            if (e && !e->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(c->parentWidget()) &&
                !qobject_cast<QComboBox*>(c->parentWidget()) && c->objectName() != QLatin1String("edtBuscar"))
                out << c;
        }
        return out;
    };
    // Counts fields exercised across all windows and pages; the final bound fails if fieldsShown
    // quietly matches almost nothing.
    int checked = 0;
    for (const auto& [name, make] : windows) {
        if (!Vault.IsOpen())
            ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err));
        // One prompt per window, so anything opened by an earlier field keeps the checks failing
        // for every later field of that window.
        TOvScriptedPrompt prompt;
        prompt.DefaultMessageAnswer = mrOk;
        const std::unique_ptr<QWidget> w = make();
        w->show();
        ASSERT_TRUE(wincheck::activate(w.get())) << name;
        // Only the first tab widget found is paged through; a window without one gets a single
        // pass.
        auto* tabs = w->findChild<QTabWidget*>();
        for (int page = 0; page < (tabs ? tabs->count() : 1); ++page) {
            if (tabs) tabs->setCurrentIndex(page);
            wincheck::settle(w.get());
            // The list is rebuilt after each page switch, since switching changes which fields are
            // visible.
            for (QWidget* field : fieldsShown(w.get())) {
                SCOPED_TRACE(std::string(name) + ", " + s(wincheck::nameOf(field)) +
                             (tabs ? ", page " + std::to_string(page) : std::string()));
                // Reset for each field because the previous Enter set it.
                w->setAttribute(Qt::WA_KeyboardFocusChange, false);
                field->setFocus(Qt::MouseFocusReason);
                // May be the field's focus proxy rather than the field.
                QWidget* from = QApplication::focusWidget();
                ASSERT_TRUE(from);
                QTest::keyClick(from, Qt::Key_Return);
                wincheck::settle(w.get());
                QWidget* at = QApplication::focusWidget();
                ++checked;
                EXPECT_NE(at, from);
                // A null focus stops the test, since the casts and drawing checks below need a
                // widget.
                ASSERT_TRUE(at);
                EXPECT_TRUE(w->testAttribute(Qt::WA_KeyboardFocusChange));
                auto* b = qobject_cast<QAbstractButton*>(at);
                // Push-like buttons must be the Enter action and drawn as the Enter button; check
                // boxes and radio buttons are judged like other controls by their drawn focus.
                if (b && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) {
                    EXPECT_TRUE(OvIsEnterAction(b)) << "lands on " << s(wincheck::nameOf(b));
                    EXPECT_TRUE(wincheck::drawnAsEnterButton(b)) << s(wincheck::nameOf(b));
                } else {
                    EXPECT_TRUE(drawnFocused(w.get(), at)) << s(wincheck::nameOf(at));
                }
                EXPECT_TRUE(prompt.FileDialogs.isEmpty());
                EXPECT_TRUE(prompt.Urls.isEmpty());
                EXPECT_TRUE(prompt.Dialogs.isEmpty());
            }
        }
    }
    // Reports the count on failure, so a drop in the number of fields found is visible.
    EXPECT_GT(checked, 40) << checked;
}
