// The form translator and the language selector.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/ovlang.h"
#include "base/uilang.h"
#include "forms/fformbase.h"
#include "forms/ovbitbtnicons.h"
#include "forms/uilang_forms.h"
#include "forms_testlang.h"

namespace {

// This fixture's TearDown undoes the translator's global state: the translation-to-source map, the
// loaded catalogue and the msgid resolver. This keeps one test's language from leaking into the
// next.
class UILangFormsTest : public ::testing::Test {
protected:
    void TearDown() override {
        ResetTransToSourceMap();
        OvLangSetPoContent(QString(), QString());
        OvLangSetResolveMsgid(nullptr);
    }
};

// A small form built the way the program's forms are: Spanish texts set in code, the program's own
// captions marked, data left unmarked.
struct SpanishForm {
    QWidget form;
    QLabel* label;
    QLabel* dataLabel;
    QLabel* groupTitle;
    QPushButton* button;
    QCheckBox* check;
    QGroupBox* group;
    QLineEdit* edit;
    QTabWidget* tabs;
    QTableWidget* grid;
    QAction* action;
    QAction* dataAction;
    SpanishForm() {
        OvCaption(&form)->setWindowTitle(QStringLiteral("Mensajes"));
        auto* lay = new QVBoxLayout(&form);
        label = OvCaption(new QLabel(QStringLiteral("Validación"), &form));
        dataLabel = new QLabel(QStringLiteral("Cancelar"), &form); // a key entry titled like a caption
        groupTitle = new QLabel(QStringLiteral("Raíz"), &form);    // the root group's title
        button = OvCaption(new QPushButton(QStringLiteral("&Cancelar"), &form));
        button->setToolTip(QStringLiteral("Cancelar edición"));
        check = new QCheckBox(QStringLiteral("Mostrar"), &form);
        group = new QGroupBox(QStringLiteral("Aviso"), &form);
        edit = new QLineEdit(&form);
        // Marking the edit lets its placeholder be translated; its text is set afterwards as user
        // data and must stay Spanish.
        OvCaptions(check, group, edit);
        edit->setText(QStringLiteral("Salir")); // user data: never translated
        edit->setPlaceholderText(QStringLiteral("Sin título"));
        // Marking the tab widget and the table brings their tab texts and header labels into
        // translation.
        tabs = OvCaption(new QTabWidget(&form));
        tabs->addTab(new QWidget, QStringLiteral("Confirmación"));
        grid = OvCaption(new QTableWidget(1, 2, &form));
        grid->setHorizontalHeaderLabels({QStringLiteral("Mensaje"), QStringLiteral("Sin entrada")});
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Error")));
        // The menu and one action are marked; the second action, left unmarked, shows that marking
        // applies to each action and not to the whole menu.
        auto* menu = OvCaption(new QMenu(QStringLiteral("Ocultar"), &form));
        action = OvCaption(menu->addAction(QStringLiteral("Salir")));
        dataAction = menu->addAction(QStringLiteral("Mostrar")); // a recent file named like a caption
        for (QWidget* w : std::initializer_list<QWidget*>{label, dataLabel, groupTitle, button, check, group,
                                                          edit, tabs, grid})
            lay->addWidget(w);
    }
};

TEST_F(UILangFormsTest, FormIsTranslatedIntoEnglishAndStaysSoWhenTranslatedAgain) {
    SpanishForm f;
    // ApplyAppLanguage returns true when the catalogue for the code loads, and it translates the
    // given form at once, since round 0 checks English before any explicit call.
    ASSERT_TRUE(ApplyAppLanguage(QStringLiteral("en"), &f.form));
    // The second round runs after translating a form that is already in English, which must leave
    // every text as it is.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Messages"));
        EXPECT_EQ(f.label->text(), QStringLiteral("Validation"));
        EXPECT_EQ(f.dataLabel->text(), QStringLiteral("Cancelar"));
        EXPECT_EQ(f.groupTitle->text(), QStringLiteral("Raíz")) << "data is never translated";
        EXPECT_EQ(f.button->text(), QStringLiteral("&Cancel"));
        EXPECT_EQ(f.button->toolTip(), QStringLiteral("Cancel changes"));
        EXPECT_EQ(f.check->text(), QStringLiteral("Show"));
        EXPECT_EQ(f.group->title(), QStringLiteral("Warning"));
        EXPECT_EQ(f.edit->text(), QStringLiteral("Salir"));
        EXPECT_EQ(f.edit->placeholderText(), QStringLiteral("Untitled"));
        EXPECT_EQ(f.tabs->tabText(0), QStringLiteral("Confirmation"));
        EXPECT_EQ(f.grid->horizontalHeaderItem(0)->text(), QStringLiteral("Message"));
        EXPECT_EQ(f.grid->horizontalHeaderItem(1)->text(), QStringLiteral("Sin entrada"));
        EXPECT_EQ(f.grid->item(0, 0)->text(), QStringLiteral("Error"));
        EXPECT_EQ(f.action->text(), QStringLiteral("Exit"));
        EXPECT_EQ(f.dataAction->text(), QStringLiteral("Mostrar"));
        // Translates again in place; texts already in English must be recognised rather than
        // looked up as Spanish source.
        OvTranslateWidgetTree(&f.form);
    }
    // Another language: the English texts map back to their msgids and on into German.
    ASSERT_TRUE(ApplyAppLanguage(QStringLiteral("de"), &f.form));
    EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Meldungen"));
    EXPECT_EQ(f.button->text(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(f.dataLabel->text(), QStringLiteral("Cancelar"));
}

// "Clave" is a key entry or a password; a caption says which by its context. The Spanish interface
// shows the misspelt source texts written correctly. Translating again changes nothing.
TEST_F(UILangFormsTest, CaptionsSayWhatIsMeantInEveryLanguage) {
    const struct {
        const char* lang;
        const char* context; // null: a plain caption
        const char* source;
        const char* shown;
    } cases[] = {
        {"en", "contraseña", "Clave", "Password"},
        {"en", nullptr, "Clave", "Entry"},
        {"en", "contraseña", "&Nueva clave", "&New password"},
        {"en", nullptr, "Nueva clave", "New entry"},
        {"en", nullptr, "&Repetir nueva clave", "&Repeat new password"},
        {"en", nullptr, "Ocultar clave", "Hide password"},
        {"en", nullptr, "Enviar clave", "Send password"},
        {"en", nullptr, "Clave de la base de datos", "Database password"},
        {"en", nullptr, "Cambiar c&lave", "C&hange password"},
        {"de", "contraseña", "Clave", "Passwort"},
        {"de", nullptr, "Clave", "Eintrag"},
        {"de", "contraseña", "&Nueva clave", "&Neues Passwort"},
        {"de", nullptr, "Nueva clave", "Neuer Eintrag"},
        {"de", nullptr, "&Repetir nueva clave", "Ne&ues Passwort wiederholen"},
        {"de", nullptr, "Ocultar clave", "Passwort verbergen"},
        {"de", nullptr, "Cambiar c&lave", "&Passwort ändern"},
        {"es", "contraseña", "Clave", "Clave"},
        {"es", nullptr, "Elminar icono", "Eliminar icono"},
        {"es", nullptr, "&Titulo", "&Título"},
        {"es", nullptr, "Telefono", "Teléfono"},
        {"es", nullptr, "Dispositivo Zandor permitidos (lista blanca)",
         "Dispositivos Zandor permitidos (lista blanca)"},
    };
    for (const auto& c : cases) {
        TScopedTestLanguage lang(QString::fromLatin1(c.lang));
        ASSERT_TRUE(lang.Active) << c.lang;
        QWidget form;
        auto* l = new QLabel(QString::fromUtf8(c.source), &form);
        // The context chooses between the readings of one word: with it, Clave is a password;
        // without it, Clave is an entry.
        if (c.context)
            OvCaptionCtx(c.context, l);
        else
            OvCaption(l);
        // Two passes are run: the second translates the text already shown and must not change it.
        for (int pass = 0; pass < 2; ++pass) {
            OvTranslateWidgetTree(&form);
            EXPECT_EQ(l->text(), QString::fromUtf8(c.shown)) << c.lang << " " << c.source << " pass " << pass;
        }
        const QString source = QString::fromUtf8(c.source);
        // The plain translation functions give the same results as the widget path.
        EXPECT_EQ(c.context ? TranslateTRCtx(c.context, source) : TranslateTR(source),
                  QString::fromUtf8(c.shown));
    }
}

TEST_F(UILangFormsTest, BaseFormButtonBarFollowsTheLanguage) {
    // TFormBaseEdit builds its own button bar; OK keeps the same text in German, while Cancel
    // follows the catalogue.
    TFormBaseEdit form;
    ASSERT_TRUE(ApplyAppLanguage(QStringLiteral("de"), &form));
    EXPECT_EQ(form.btAceptar->text(), QStringLiteral("&OK"));
    EXPECT_EQ(form.btCancelar->text(), QStringLiteral("&Abbrechen"));
    // OvApplyFormTranslation also accepts a null form.
    OvApplyFormTranslation(nullptr);
}

TEST_F(UILangFormsTest, LanguageSelector) {
    QComboBox box;
    box.addItem(QStringLiteral("old"));
    // Filling replaces the existing "old" row, so the count covers the language list alone.
    FillLanguageList(&box);
    ASSERT_EQ(box.count(), 8);
    EXPECT_EQ(box.itemText(2), QStringLiteral("Català"));
    EXPECT_EQ(LanguageCodeAt(&box, 2), QStringLiteral("ca"));
    // The code lookup ignores letter case; an unknown code selects row 0.
    EXPECT_EQ(IndexOfLanguageCode(&box, QStringLiteral("PT-pt")), 7);
    EXPECT_EQ(IndexOfLanguageCode(&box, QStringLiteral("xx")), 0);
    box.addItem(QStringLiteral("Otro"));
    // A row without a language tag, an index out of range and a null box all fall back to es.
    EXPECT_EQ(LanguageCodeAt(&box, 8), QStringLiteral("es")) << "a row without a tag";
    EXPECT_EQ(LanguageCodeAt(&box, 99), QStringLiteral("es"));
    EXPECT_EQ(LanguageCodeAt(nullptr, 0), QStringLiteral("es"));
    // With no box there is no row to return, so the index is -1.
    EXPECT_EQ(IndexOfLanguageCode(nullptr, QStringLiteral("en")), -1);
    // A null box is ignored.
    FillLanguageList(nullptr);
}

} // namespace

// Texts the forms library sets itself, now that the translator leaves unmarked widgets alone.
TEST(UILangForms, TextsTheLibrarySetsFollowTheActiveLanguage) {
    // These buttons are never marked for translation, so any English text on them comes from the
    // helpers themselves.
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    QPushButton reveal, cancel, mail;
    // The flag is the current reveal state: false offers Show and true offers Hide.
    ApplyRevealSpeedButton(&reveal, false);
    EXPECT_EQ(reveal.toolTip(), QStringLiteral("Show"));
    ApplyRevealSpeedButton(&reveal, true);
    EXPECT_EQ(reveal.toolTip(), QStringLiteral("Hide"));
    StyleCancelButton(&cancel);
    EXPECT_EQ(cancel.text(), QStringLiteral("Cancel"));
    StyleSupportMailButton(&mail);
    EXPECT_EQ(mail.text(), QStringLiteral("Send to support"));
}
