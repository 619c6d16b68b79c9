// Keyboard layouts: Windows identifiers onto the catalogue, XKB layouts onto Windows identifiers,
// the detection through an injected probe, and the help text.
#include "forms/fforminfomemo.h"
#include "forms/uprompt_script.h"
#include "workspace/ukblayouts.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// Decodes each literal as UTF-8, so accented expectations such as "Automático" compare equal to
// the QStrings the code under test returns.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// KlidToCatalog ignores letter case and surrounding blanks, and several identifiers can share one
// catalogue code (two of them give en_US). Anything outside its table, including strings of four
// or nine characters, gives an empty code.
TEST(KbLayouts, KlidTable) {
    const struct {
        const char* klid;
        const char* code;
    } cases[] = {
        {"00000409", "en_US"},
        {"00000809", "en_US"},
        {"0000040A", "es_ES"},
        {"00000C0A", "es_ES"},
        {"0000040C", "fr_FR"},
        {"00000807", "fr_CH"},
        {"0000100C", "fr_CH"},
        {"00000407", "de_DE"},
        {"00000410", "it_IT"},
        {"00000816", "pt_PT"},
        {"00000416", "pt_BR"},
        {"0000041D", "sv_SE"},
        {"00000406", "da_DK"},
        {"0000040E", "hu_HU"},
        // Lower case and blanks around.
        {"0000040a", "es_ES"},
        {" 00000c0a ", "es_ES"},
        // Outside the table: Belgian French, US International, Latin American, empty, garbage.
        {"0000080C", ""},
        {"00020409", ""},
        {"0000080A", ""},
        {"", ""},
        {"0409", ""},
        {"000004090", ""},
    };
    // The identifier is streamed after the assertion, so a failing row names itself in the output.
    for (const auto& c : cases)
        EXPECT_EQ(KlidToCatalog(S(c.klid)), S(c.code)) << c.klid;
}

// Row 0 is the automatic choice and has an empty code. Each row's code leads back to that row's
// index, and an unknown code falls back to index 0.
TEST(KbLayouts, CatalogueAndXkbMapping) {
    // Every catalogue code is reached from some Windows identifier, and back through its row.
    ASSERT_EQ(KbLayoutCodeAt(0), QString());
    EXPECT_EQ(S(C_KB_LAYOUTS[0].LabelText), S("Automático"));
    for (int i = 0; i < C_KB_LAYOUT_COUNT; ++i)
        EXPECT_EQ(KbLayoutIndexOfCode(KbLayoutCodeAt(i)), i);
    EXPECT_EQ(KbLayoutIndexOfCode(S("xx_XX")), 0);
    // The code lookup is case-sensitive: "ES_es" is not "es_ES", so it falls back to row 0, unlike
    // the identifier lookup above.
    EXPECT_EQ(KbLayoutIndexOfCode(S("ES_es")), 0);
    EXPECT_EQ(KbLayoutCodeAt(12), QString());

    const struct {
        const char* layout;
        const char* variant;
        const char* klid;
        const char* code;
    } cases[] = {
        {"us", "", "00000409", "en_US"},
        {"gb", "", "00000809", "en_US"},
        {"es", "", "0000040A", "es_ES"},
        {"es", "winkeys", "0000040A", "es_ES"},
        {"es", "deadtilde", "0000040A", "es_ES"},
        {"ES", " nodeadkeys ", "0000040A", "es_ES"},
        {"fr", "", "0000040C", "fr_FR"},
        {"ch", "", "00000807", "fr_CH"},
        {"ch", "fr", "0000100C", "fr_CH"},
        {"ch", "fr_nodeadkeys", "0000100C", "fr_CH"},
        {"de", "nodeadkeys", "00000407", "de_DE"},
        {"at", "", "00000407", "de_DE"},
        {"it", "", "00000410", "it_IT"},
        {"pt", "", "00000816", "pt_PT"},
        {"br", "", "00000416", "pt_BR"},
        {"se", "", "0000041D", "sv_SE"},
        {"dk", "", "00000406", "da_DK"},
        {"hu", "", "0000040E", "hu_HU"},
        // Variants that type the letters of their Windows layout.
        {"fr", "oss", "0000040C", "fr_FR"},
        {"fr", "oss_nodeadkeys", "0000040C", "fr_FR"},
        {"fr", "oss_latin9", "0000040C", "fr_FR"},
        {"fr", "latin9", "0000040C", "fr_FR"},
        {"fr", "latin9_sundeadkeys", "0000040C", "fr_FR"},
        {"es", "cat", "0000040A", "es_ES"},
        {"gb", "extd", "00000809", "en_US"},
        // Windows has these, the catalogue does not.
        {"be", "", "0000080C", ""},
        {"latam", "", "0000080A", ""},
        {"us", "intl", "00020409", ""},
        {"us", "dvorak", "00010409", ""},
        // Neither knows these.
        {"us", "colemak", "", ""},
        {"fr", "bepo", "", ""},
        {"fr", "bepo_latin9", "", ""},
        {"fr", "dvorak", "", ""},
        {"es", "dvorak", "", ""},
        {"gb", "dvorak", "", ""},
        {"ru", "", "", ""},
        {"", "", "", ""},
    };
    // Each case goes through two steps: from the XKB layout and variant to a Windows identifier,
    // then from that identifier to the catalogue. A row with an identifier but an empty code is
    // dropped at the second step. The upper-case layout and padded variant rows show that case and
    // blanks do not matter in the first step.
    for (const auto& c : cases) {
        const QString klid = XkbLayoutToKlid(S(c.layout), S(c.variant));
        EXPECT_EQ(klid, S(c.klid)) << c.layout << "(" << c.variant << ")";
        EXPECT_EQ(KlidToCatalog(klid), S(c.code)) << c.layout << "(" << c.variant << ")";
    }
}

// Returns whatever Id the test last set, so detection can be driven without asking the system.
struct FakeProbe : TKeyboardLayoutProbe {
    QString Id;
    QString ActiveLayoutId() override { return Id; }
};

// Reports success only for a non-empty Layout. With a cleared layout, detection must yield an
// empty code even though the variant is copied out.
struct FakeXkb : TSystemKeyboardLayoutProbe {
    QString Layout, Variant;
    bool ActiveXkbLayout(QString& layout, QString& variant) override {
        layout = Layout;
        variant = Variant;
        return !Layout.isEmpty();
    }
};

// SetKeyboardLayoutProbe returns the probe it replaces. The test reinstalls the original at the
// end and checks that the one removed is xkb, so later tests see the real probe again.
TEST(KbLayouts, DetectionThroughTheProbe) {
    FakeProbe fake;
    TKeyboardLayoutProbe* prev = SetKeyboardLayoutProbe(&fake);
    fake.Id = S("0000040A");
    EXPECT_EQ(DetectWindowsKeyboardLayout(), S("es_ES"));
    // This lower-case identifier is outside the table, so lower case alone does not make it match.
    fake.Id = S("0000080c");
    EXPECT_EQ(DetectWindowsKeyboardLayout(), QString());
    fake.Id = QString();
    EXPECT_EQ(DetectWindowsKeyboardLayout(), QString());
    // Only the first eight characters count.
    fake.Id = S("00000410XYZ");
    EXPECT_EQ(DetectWindowsKeyboardLayout(), S("it_IT"));

    FakeXkb xkb;
    // The same setter takes the XKB kind of probe. Detection then goes from layout and variant to
    // an identifier and on to the catalogue: "ch" with "fr" gives fr_CH, while "be" has no
    // catalogue row.
    SetKeyboardLayoutProbe(&xkb);
    xkb.Layout = S("ch");
    xkb.Variant = S("fr");
    EXPECT_EQ(DetectWindowsKeyboardLayout(), S("fr_CH"));
    xkb.Layout = S("be");
    xkb.Variant.clear();
    EXPECT_EQ(DetectWindowsKeyboardLayout(), QString());
    xkb.Layout.clear();
    EXPECT_EQ(DetectWindowsKeyboardLayout(), QString());
    EXPECT_EQ(SetKeyboardLayoutProbe(prev), &xkb);
}

TEST(KbLayouts, XkbSources) {
    QString layout, variant;
    // _XKB_RULES_NAMES: rules, model, layouts, variants, options.
    const QByteArray prop("evdev\0pc105\0us,es,ch\0,,fr\0grp:alt_shift_toggle\0", 47);
    // The index picks an entry in both comma lists: index 2 gives "ch" and the third variant "fr",
    // and index 3 has no layout, so the call fails.
    ASSERT_TRUE(XkbRulesNamesLayout(prop, 0, layout, variant));
    EXPECT_EQ(layout, S("us"));
    EXPECT_EQ(variant, QString());
    ASSERT_TRUE(XkbRulesNamesLayout(prop, 2, layout, variant));
    EXPECT_EQ(layout, S("ch"));
    EXPECT_EQ(variant, S("fr"));
    EXPECT_FALSE(XkbRulesNamesLayout(prop, 3, layout, variant));
    // With no layouts field the call fails; with a layouts field but no variants field, the
    // variant comes back empty.
    EXPECT_FALSE(XkbRulesNamesLayout(QByteArray("evdev\0pc105", 11), 0, layout, variant));
    ASSERT_TRUE(XkbRulesNamesLayout(QByteArray("evdev\0pc105\0de", 14), 0, layout, variant));
    EXPECT_EQ(layout, S("de"));
    EXPECT_EQ(variant, QString());

    // The system keyboard configuration.
    const QByteArray conf("# KEYBOARD CONFIGURATION FILE\n\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"es,us\"\n"
                          "XKBVARIANT=\"winkeys,\"\nXKBOPTIONS=\"\"\n\nBACKSPACE=\"guess\"\n");
    // The first entry of each comma list is taken, without its quotes ("es,us" gives "es"). The
    // `export` prefix is accepted and a commented-out line is not read.
    ASSERT_TRUE(XkbDefaultKeyboardLayout(conf, layout, variant));
    EXPECT_EQ(layout, S("es"));
    EXPECT_EQ(variant, S("winkeys"));
    ASSERT_TRUE(XkbDefaultKeyboardLayout("export XKBLAYOUT=fr\n", layout, variant));
    EXPECT_EQ(layout, S("fr"));
    EXPECT_FALSE(XkbDefaultKeyboardLayout("XKBMODEL=pc105\n#XKBLAYOUT=us\n", layout, variant));

    // Whatever this machine has, the system probe answers without failing.
    TSystemKeyboardLayoutProbe system;
    // The real probe on whatever machine runs the test: either nothing or an eight-character
    // identifier.
    const QString id = system.ActiveLayoutId();
    EXPECT_TRUE(id.isEmpty() || id.size() == 8) << id.toStdString();
}

TEST(KbLayouts, HelpText) {
    const QString text = KeyboardCompatHelpText();
    // Paragraphs are separated by blank lines. The paragraph count and the line counts below fix
    // the text's layout.
    const QStringList paras = text.split(S("\n\n"));
    ASSERT_EQ(paras.size(), 8);
    EXPECT_EQ(paras[0], S("Qué es el «teclado» de la ficha"));
    EXPECT_EQ(paras[3], S("Si solo usa Zandor (sin Zandor Manager)"));
    EXPECT_EQ(paras[5].split(S("\n")).size(), 6);
    EXPECT_EQ(paras[6].split(S("\n")).size(), 4);
    EXPECT_EQ(paras[7].split(S("\n")).size(), 4);
    EXPECT_TRUE(paras[7].endsWith(S("3. En Linux/macOS prefiera ASCII o letras con tecla dedicada.")));

    TOvScriptedPrompt prompt;
    // The scripted prompt hands over the dialog instead of showing it. The callback checks that it
    // is the memo form holding exactly the help text, then closes it.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormInfoMemo*>(d);
        EXPECT_TRUE(f && f->memoHelp->toPlainText() == text);
        return int(mrClose);
    });
    ShowKeyboardCompatHelp();
    // Exactly one dialog was recorded, with the title given here.
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].Title, S("Zandor Manager — Compatibilidad de teclado HID"));
}

} // namespace
