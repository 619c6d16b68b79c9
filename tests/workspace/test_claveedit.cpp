// The key-entry editor: its rules (loading, checks, collection, limits at their exact byte counts,
// lists and grid texts) through TClaveEditData, and the window driven offscreen through the
// scripted prompt, with a real vault open for the group combo, the whitelist and the round trip.
#include "base/ovpersistencia.h"
#include "base/ovvalidar.h"
#include "common/failing_writes.h"
#include "common/testutil.h"
#include "forms/fformconfirm.h"
#include "forms/fformvalidar.h"
#include "forms/forms_testlang.h"
#include "forms/uprompt_script.h"
#include "link/uotpinput.h"
#include "vault/uiconres.h"
#include "vault/vault_testutil.h"
#include "workspace/uclaveedit.h"
#include "workspace/ueditorfiles.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/uhistorialclave.h"
#include "workspace/ukblayouts.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"
#include "workspace/workspace_testutil.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a QString from a UTF-8 literal, so expected texts with accented letters such as "Raíz" or
// "Sí" compare exactly.
QString S(const char* s) {
    return QString::fromUtf8(s);
}
// Converts a QString for gtest's stream output, so a failing assertion can print the vault's error
// text.
std::string s(const QString& q) {
    return q.toStdString();
}

// Accepts only the lowercase 8-4-4-4-12 hexadecimal form with no braces. A braced or uppercase
// identifier fails, which lets the tests tell a generated identifier apart from a stored one kept
// as it was.
bool isUuid(const QString& u) {
    return QRegularExpression(S("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
        .match(u)
        .hasMatch();
}

// Stands in for the system keyboard-layout detection. The id is public so a test can change it
// mid-way. The first test expects this default to resolve to en_US for a new entry.
struct FakeProbe : TKeyboardLayoutProbe {
    QString id = S("00000409");
    QString ActiveLayoutId() override { return id; }
};

// Returns one entry per row, with an empty string for a missing cell, so the list length always
// equals rowCount and whole columns can be compared at once.
QStringList column(const QTableWidget* g, int col) {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out << (g->item(r, col) ? g->item(r, col)->text() : QString());
    return out;
}

// A dialog script that reads the validation dialog's messages and closes it.
TOvScriptedPrompt::TDialogScript readMessages(QStringList& into) {
    // Captures the caller's list by reference, so that list must outlive the prompt's use of the
    // script. Column 1 of the message grid holds the message text. Returning cancel closes the
    // dialog.
    return [&into](QDialog* d) {
        auto* v = qobject_cast<TFormValidar*>(d);
        EXPECT_TRUE(v) << "expected the validation dialog";
        if (v) into = column(v->gridMensajes, 1);
        return int(mrCancel);
    };
}

// The answer is what the confirmation returns to the code that asked. When text is given, the
// question shown is copied out so the test can check the wording.
TOvScriptedPrompt::TDialogScript confirm(int answer, QString* text = nullptr) {
    return [answer, text](QDialog* d) {
        auto* c = qobject_cast<TFormConfirm*>(d);
        EXPECT_TRUE(c) << "expected a confirmation";
        if (c && text) *text = c->lblMensaje->text();
        return answer;
    };
}

using vaulttest::scr;
using vaulttest::sec;

// Three steps whose summary and grid row the sequence tests compare against SecuenciaPasosSummary
// of the same text.
const QString kPasos = S(R"([{"type":"send_user"},{"type":"key","token":"{TAB}"},{"type":"send_password"}])");

} // namespace

// A vault with a small tree, the keyboard probe fixed and no camera.
class ClaveEditTest : public wstest::ProgramVaultTest {
protected:
    // The previous probe is kept so TearDown can put it back. The webcam probe answers false,
    // which is why the group-combo test expects the camera button to be hidden.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramVaultTest::SetUp());
        prevProbe = SetKeyboardLayoutProbe(&probe);
        SetWebcamProbe([] { return false; });
    }
    // Both probes are restored before the base teardown closes the vault, so later tests see the
    // real detection again.
    void TearDown() override {
        SetKeyboardLayoutProbe(prevProbe);
        SetWebcamProbe({});
        ProgramVaultTest::TearDown();
    }
    // Returns the Id that InsertGrupo assigns. EXPECT rather than ASSERT lets the calling test go
    // on and fail at its own checks if the insert is refused.
    qint64 grupo(const QString& titulo, qint64 padre) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = titulo;
        g.IdPadre = padre;
        EXPECT_TRUE(Vault.InsertGrupo(g, err)) << s(err);
        return g.Id;
    }
    // Reads the stored device record, replaces only the authorised-address list and saves it back.
    // Collect reads this list at the time it runs, not when Load ran.
    void setWhitelist(const QString& macs) {
        TDispositivoRec d;
        ASSERT_TRUE(Vault.LoadDispositivo(d, err));
        d.MacAutorizadas = macs;
        ASSERT_TRUE(Vault.SaveDispositivo(d, err)) << s(err);
    }
    // Every test entry starts in the fixture's root group, so a valid group is already chosen.
    TClaveRec nuevo() {
        TClaveRec r = NewClaveRec();
        r.GrupoId = root;
        return r;
    }
    // Files live in the fixture's temporary directory, and the full path is returned for the
    // scripted file dialog.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(zmtest::writeAll(p, bytes));
        return p;
    }

    FakeProbe probe;
    TKeyboardLayoutProbe* prevProbe = nullptr;
};

// ---------------------------------------------------------------- loading

TEST_F(ClaveEditTest, LoadingBringsLegacyValuesIntoTheListsAndFillsTheDefaults) {
    // A new entry with only the legacy single attachment and script: Load turns each into the
    // first item of its list.
    TClaveRec r = nuevo();
    r.Adjunto = QByteArray("legacy bytes");
    r.AdjuntoNombre = S("viejo.txt");
    r.Script = S("  {ENTER}  ");
    r.ScriptPasoAPaso = true;
    TClaveEditData d;
    // Passing true marks the entry as new, which is what brings in the default icon, a fresh
    // identifier and layout detection.
    TClaveEditFields f = d.Load(r, true);
    ASSERT_EQ(d.Adjuntos.size(), 1u);
    EXPECT_EQ(d.Adjuntos[0].Nombre, S("viejo.txt"));
    EXPECT_EQ(d.Adjuntos[0].Datos, QByteArray("legacy bytes"));
    // The migrated attachment gets its own generated identifier.
    EXPECT_TRUE(isUuid(d.Adjuntos[0].KeepassUuid));
    ASSERT_EQ(d.Scripts.size(), 1u);
    EXPECT_EQ(d.Scripts[0].Descripcion, S("Script"));
    // The legacy script text is kept with its surrounding blanks; only the UUID below is trimmed.
    EXPECT_EQ(d.Scripts[0].Script, S("  {ENTER}  "));
    EXPECT_TRUE(d.Scripts[0].PasoAPaso);
    EXPECT_TRUE(isUuid(d.KeepassUuid));
    QByteArray defIcon;
    LoadDefaultIconBytes(defIcon);
    ASSERT_FALSE(defIcon.isEmpty());
    EXPECT_EQ(d.Icono, defIcon);
    // Detected from the probe's default id, because the record has no layout of its own.
    EXPECT_EQ(f.KeyboardLayout, S("en_US")); // detected for a new entry

    // An edited entry keeps what it has: no icon, its own UUID (trimmed), its layout in any case.
    r = nuevo();
    r.Id = 5;
    r.KeepassUuid = S("  {ABC}  ");
    r.KeyboardLayout = S("ES_es");
    r.FechaCaducidad = UtcDayToUnixMs(2031, 12, 31);
    // Reusing the same TClaveEditData shows that Load replaces the earlier lists and icon instead
    // of adding to them.
    f = d.Load(r, false);
    EXPECT_TRUE(d.Icono.isEmpty());
    // The stored identifier is trimmed but keeps its braces.
    EXPECT_EQ(d.KeepassUuid, S("{ABC}"));
    EXPECT_TRUE(d.Adjuntos.empty() && d.Scripts.empty());
    // A stored code is normalised to the catalogue's spelling, so "ES_es" becomes "es_ES".
    EXPECT_EQ(f.KeyboardLayout, S("es_ES"));
    // The stored expiry comes back as DD/MM/YYYY text.
    EXPECT_EQ(f.Caducidad, S("31/12/2031"));

    // Layout codes: "auto" and unknown codes show "Automático"; a new entry on an unknown PC too.
    for (const char* code : {"auto", "AUTO", "xx_XX", ""}) {
        r.KeyboardLayout = S(code);
        // An empty layout text means the "Automático" entry, item 0 of the list.
        EXPECT_EQ(d.Load(r, false).KeyboardLayout, QString()) << code;
    }
    // This id is not in the catalogue, so even a new entry falls back to automatic.
    probe.id = S("12345678");
    r.KeyboardLayout.clear();
    EXPECT_EQ(d.Load(r, true).KeyboardLayout, QString());
    EXPECT_EQ(KeyboardLayoutItemText(0), S("Automático"));
    // Item 2 shows how catalogue entries are written: the code, a dash and the language name.
    EXPECT_EQ(KeyboardLayoutItemText(2), S("es_ES — Español"));
}

// A new entry has no last change yet; the editor and a history line without time say so in the
// interface language.
TEST_F(ClaveEditTest, NoDateIsInTheInterfaceLanguage) {
    // Each case pairs an interface language with the text expected when there is no date.
    const struct {
        const char* lang;
        const char* none;
    } cases[] = {{"en", "(no date)"}, {"de", "(kein Datum)"}, {"fr", "(sans date)"}};
    for (const auto& c : cases) {
        TScopedTestLanguage lang(S(c.lang));
        // If the test language cannot be installed, the checks below would compare untranslated
        // text, so the test stops here.
        ASSERT_TRUE(lang.Active);
        TOvScriptedPrompt prompt;
        TFormClaveEdit f;
        f.LoadFromRec(nuevo(), true);
        EXPECT_EQ(f.lblUltimoCambio->text(), S(c.none));
        // A default history record has no time either, and gives the same text as the editor's
        // label.
        EXPECT_EQ(HistorialLineText(THistorialClaveRec{}), S(c.none));
    }
}

// Each case gives the typed text, whether it is accepted and the expected day. y = 0 means no
// expiry, stored as 0.
TEST(ClaveEditRules, ExpiryTextAndValue) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d; // 0: no expiry
    } cases[] = {
        {"", true, 0, 0, 0},
        {"   ", true, 0, 0, 0},
        {"31/12/2030", true, 2030, 12, 31},
        {" 1/2/2030 ", true, 2030, 2, 1},
        {"31122030", true, 2030, 12, 31},
        {"29/02/2028", true, 2028, 2, 29},
        {"31/02/2030", false, 0, 0, 0},
        {"2030-12-31", false, 0, 0, 0},
        {"12/31/2030", false, 0, 0, 0},
        {"01/01/2100", true, 2100, 1, 1}, // outside the control's range: read as eight digits
    };
    // v starts at -1 so a successful parse must really write 0 or a day value. Rejected texts all
    // give the same message.
    for (const Case& c : cases) {
        qint64 v = -1;
        QString e;
        EXPECT_EQ(CaducidadFromText(S(c.text), v, e), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.y ? UtcDayToUnixMs(c.y, c.m, c.d) : 0) << c.text;
        if (!c.ok) EXPECT_EQ(e, S("Fecha de caducidad no válida (DD/MM/YYYY).")) << c.text;
    }
    EXPECT_EQ(CaducidadTextFor(0), QString());
    // The value 0, the value 1 and the first day after the epoch all show as no expiry.
    EXPECT_EQ(CaducidadTextFor(UtcDayToUnixMs(1970, 1, 2)), QString());
    EXPECT_EQ(CaducidadTextFor(1), QString());
    // A later day is shown zero-padded as DD/MM/YYYY.
    EXPECT_EQ(CaducidadTextFor(UtcDayToUnixMs(2001, 1, 1)), S("01/01/2001"));
}

TEST(ClaveEditRules, GridAndUrlTexts) {
    // Sizes below 1024 are plain byte counts, and 0 shows a dash.
    EXPECT_EQ(AdjuntoSizeText(0), S("—"));
    EXPECT_EQ(AdjuntoSizeText(1), S("1 bytes"));
    EXPECT_EQ(AdjuntoSizeText(1023), S("1023 bytes"));
    // The default locale is saved and restored at the end, because KB sizes use its decimal
    // separator and later tests must not inherit Spanish.
    const QLocale prev;
    QLocale::setDefault(QLocale(QLocale::English));
    // 1536 / 1024 = 1.5, shown with one decimal and followed by the exact byte count.
    EXPECT_EQ(AdjuntoSizeText(1536), S("1.5 KB (1536 bytes)"));
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(AdjuntoSizeText(1536), S("1,5 KB (1536 bytes)"));
    // Even 1 MiB stays in KB: 1048576 / 1024 = 1024,0.
    EXPECT_EQ(AdjuntoSizeText(1048576), S("1024,0 KB (1048576 bytes)"));
    QLocale::setDefault(prev);

    // The limit is 80 UTF-8 bytes. Over it, the text is cut and "…" (three bytes) is added, so 77
    // ASCII letters plus the ellipsis make exactly 80.
    EXPECT_EQ(ShortenGridText(QString(80, u'a')), QString(80, u'a'));
    EXPECT_EQ(ShortenGridText(QString(81, u'a')), QString(77, u'a') + S("…"));
    EXPECT_EQ(ShortenGridText(QString(100, u'b')), QString(77, u'b') + S("…"));
    // Bytes, not characters: 40 two-byte letters are 80 bytes; 41 are cut after 38 whole letters.
    EXPECT_EQ(ShortenGridText(QString(40, u'é')), QString(40, u'é'));
    // 41 × 2 = 82 bytes is too long. 38 whole letters are 76 bytes; with the 3-byte ellipsis that
    // is 79, and a 39th letter would reach 81.
    EXPECT_EQ(ShortenGridText(QString(41, u'é')), QString(38, u'é') + S("…"));

    EXPECT_EQ(UrlForOpening(S(" intranet/login ")), S("https://intranet/login"));
    EXPECT_EQ(UrlForOpening(S("http://a.example")), S("http://a.example"));
    // Other schemes and a UNC path are passed through unchanged.
    EXPECT_EQ(UrlForOpening(S("ftp://x")), S("ftp://x"));
    EXPECT_EQ(UrlForOpening(S("\\\\server\\share")), S("\\\\server\\share"));
}

// ---------------------------------------------------------------- checks and collection

TEST_F(ClaveEditTest, ChecksGatherEveryFindingAtOnce) {
    // The whitelist is set before Load to show that a malformed address gives format errors, not a
    // whitelist error.
    setWhitelist(S("11:22:33:44:55:66"));
    TClaveEditData d;
    TClaveRec r = nuevo();
    // An attachment with a name but no bytes counts as a finding, as the expected messages show.
    r.Adjuntos.push_back(NewAdjuntoRec()); // 0 bytes with no name: fine
    r.Adjuntos.back().Nombre = S("vacio.bin");
    r.Scripts.push_back(scr(S(""), S("{ENTER}")));
    r.Secuencias.push_back(sec(S("VPN"), S("[]")));
    TClaveEditFields f = d.Load(r, false);
    f.Titulo = S("  ");
    f.Otp = S("x1!");
    f.Mac = S("zz");
    // One character over the limit, which the limits test shows is counted in UTF-8 bytes.
    f.TextoLibre = QString(C_CLAVE_TEXTO_MAX + 1, u'x');
    f.Caducidad = S("31/02/2030");
    TOvValidar v;
    d.Validate(f, v);
    QStringList msgs;
    for (int i = 0; i < v.Mensajes(); ++i)
        msgs << v.GetItem(i)->Mensaje();
    // The OTP message is taken from the same parser, so the test does not depend on its wording.
    TOtpParseInfo info;
    QString otpErr;
    ASSERT_FALSE(ParseOtpInput(S("x1!"), info, otpErr));
    // Validate collects every finding in a fixed order, and the malformed address alone gives two
    // messages.
    EXPECT_EQ(msgs, (QStringList{S("El título es obligatorio."), otpErr, S("MAC Bluetooth no válida."),
                                 S("MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF)."),
                                 S("El texto libre no puede superar 2048 caracteres."),
                                 S("Indique un fichero adjunto o borre el nombre registrado."),
                                 S("Indique una descripción para el script."),
                                 S("Indique al menos un paso en la secuencia."),
                                 S("Fecha de caducidad no válida (DD/MM/YYYY).")}));
    // Nine findings, all at error level.
    EXPECT_EQ(v.Contar(OVERROR), 9);
    EXPECT_EQ(f.Otp, S("x1!")); // a failed parse leaves the input as typed

    // Collecting stops at the first failure.
    TClaveRec out;
    QString e;
    // Collect reports only one message, and here it is the OTP error, not the blank title that
    // Validate listed first.
    EXPECT_FALSE(d.Collect(f, out, e));
    EXPECT_EQ(e, otpErr);
}

TEST_F(ClaveEditTest, LimitsAtTheirExactByteCounts) {
    TClaveEditData d;
    // Each case starts from the same loaded fields, so only the free text differs between them.
    const TClaveEditFields loaded = d.Load(nuevo(), true);
    struct Case {
        QString text;
        bool ok;
    } cases[] = {
        {QString(2048, u'a'), true},
        {QString(2049, u'a'), false},
        {QString(1024, u'é'), true},                   // 2048 bytes
        {QString(1024, u'é') + S("a"), false},         // 2049 bytes
        {QString(682, QChar(0x20AC)) + S("ab"), true}, // 2046 + 2 bytes
    };
    for (const Case& c : cases) {
        TClaveEditFields f = loaded;
        f.Titulo = S("T");
        f.TextoLibre = c.text;
        TClaveRec out;
        QString e;
        // On failure, the UTF-8 length is printed, since character counts do not match the limit.
        EXPECT_EQ(d.Collect(f, out, e), c.ok) << Utf8Len(c.text);
        if (!c.ok) EXPECT_EQ(e, S("El texto libre no puede superar 2048 caracteres."));
    }
    // The first script is mirrored into the legacy field and held to the same limit.
    TClaveEditFields f = loaded;
    f.Titulo = S("T");
    // Index -1 appends. The 2049-character first script fails because it is copied into the single
    // legacy script field.
    TClaveEditData::PutItem(d.Scripts, -1, scr(S("largo"), QString(2049, u's')));
    TClaveRec out;
    QString e;
    EXPECT_FALSE(d.Collect(f, out, e));
    EXPECT_EQ(e, S("El script no puede superar 2048 caracteres."));
    // Index 0 replaces the first item, and 2048 characters pass.
    TClaveEditData::PutItem(d.Scripts, 0, scr(S("justo"), QString(2048, u's')));
    EXPECT_TRUE(d.Collect(f, out, e)) << s(e);
    EXPECT_EQ(out.Script, QString(2048, u's'));
}

TEST_F(ClaveEditTest, OtpUriFillsTheBlankFieldsAndTheTitleCountsAtTheNextAccept) {
    TClaveEditData d;
    TClaveEditFields f = d.Load(nuevo(), true);
    // The secret has an escaped blank and a plain blank in it, and the title is empty.
    f.Otp = S("otpauth://totp/ACME:alice%40example.com?secret=jbsw%20y3dp ehpk3pxp&issuer=ACME");
    TOvValidar v;
    // Validate rewrites the fields in place: it decodes the URI, removes the blanks, uppercases
    // the secret and fills an empty description and title from the URI.
    d.Validate(f, v);
    ASSERT_EQ(v.Mensajes(), 1);
    // The title check saw the empty title before the URI filled it, so it still reports on this
    // pass.
    EXPECT_EQ(v.GetItem(0)->Mensaje(), S("El título es obligatorio."));
    EXPECT_EQ(f.Otp, S("JBSWY3DPEHPK3PXP"));
    EXPECT_FALSE(f.OtpDesc.isEmpty());
    EXPECT_EQ(f.Titulo, S("ACME"));
    v.Clear();
    // The second pass sees the filled title and finds nothing.
    d.Validate(f, v);
    EXPECT_EQ(v.Mensajes(), 0);
    TClaveRec out;
    QString e;
    ASSERT_TRUE(d.Collect(f, out, e)) << s(e);
    EXPECT_EQ(out.ClaveOtp, S("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(out.Titulo, S("ACME"));
}

TEST_F(ClaveEditTest, DongleAddressAgainstTheWhitelist) {
    TClaveEditData d;
    TClaveEditFields f = d.Load(nuevo(), true);
    f.Titulo = S("T");
    // Surrounding blanks are trimmed, but the letter case is stored as typed.
    f.Mac = S(" aa:bb:cc:dd:ee:ff ");
    TClaveRec out;
    QString e;
    ASSERT_TRUE(d.Collect(f, out, e)) << s(e); // an empty whitelist accepts any valid address
    EXPECT_EQ(out.BtMac, S("aa:bb:cc:dd:ee:ff"));
    setWhitelist(S("11:22:33:44:55:66"));
    // The same fields now fail because the whitelist is read at collection time.
    EXPECT_FALSE(d.Collect(f, out, e));
    // The message shows the address in uppercase together with the whitelist wording.
    EXPECT_TRUE(e.contains(S("AA:BB:CC:DD:EE:FF")) && e.contains(S("lista blanca"))) << s(e);
    f.Mac = S("11:22:33:44:55:66");
    EXPECT_TRUE(d.Collect(f, out, e)) << s(e);
}

TEST_F(ClaveEditTest, ListsKeepTheirOrderAndTheirRows) {
    TClaveEditData d;
    TClaveEditFields f = d.Load(nuevo(), true);
    f.Titulo = S("T");
    // The fourth value is 100 characters, so its grid column below is cut to 77 plus the ellipsis.
    TClaveEditData::PutItem(d.Scripts, -1, scr(S("uno"), S("1"), false, QString(100, u'n')));
    TClaveEditData::PutItem(d.Scripts, -1, scr(S("dos"), S("2")));
    TClaveEditData::PutItem(d.Scripts, -1, scr(S("tres"), S("3")));
    d.Scripts[1].PasoAPaso = true;
    // The step flag is shown as "No" or "Sí".
    EXPECT_EQ(d.ScriptRows()[0], (QStringList{S("uno"), S("No"), QString(77, u'n') + S("…")}));
    EXPECT_EQ(d.ScriptRows()[1][1], S("Sí"));
    ASSERT_TRUE(TClaveEditData::RemoveItem(d.Scripts, 0));
    // After the first removal only two items remain, so index 2 is out of range and nothing is
    // removed.
    EXPECT_FALSE(TClaveEditData::RemoveItem(d.Scripts, 2));
    // Putting at an index past the end changes nothing and returns -1.
    EXPECT_EQ(TClaveEditData::PutItem(d.Scripts, 5, scr(S("x"), S("x"))), -1);
    ASSERT_EQ(d.Scripts.size(), 2u);
    // Orden is renumbered after a removal, so the items stay 0 and 1.
    EXPECT_EQ(d.Scripts[0].Orden, 0);
    EXPECT_EQ(d.Scripts[1].Orden, 1);
    TClaveRec out;
    QString e;
    ASSERT_TRUE(d.Collect(f, out, e)) << s(e);
    // The new first item ("2") and its step flag are copied into the legacy script fields.
    EXPECT_EQ(out.Script, S("2"));
    EXPECT_TRUE(out.ScriptPasoAPaso);

    TClaveEditData::PutItem(d.Secuencias, -1, sec(S("VPN"), kPasos));
    TClaveEditData::PutItem(d.Secuencias, -1, sec(S("raw"), S("  [1]  ")));
    EXPECT_EQ(d.SecuenciaRows()[0][1], SecuenciaPasosSummary(kPasos));
    // A steps text with no summary is shown trimmed.
    EXPECT_EQ(d.SecuenciaRows()[1][1], S("[1]")); // no summary: the trimmed steps text

    // The same file twice: two items with their own identifiers.
    d.AddAdjunto(S("a.txt"), "x");
    d.AddAdjunto(S("a.txt"), "x");
    EXPECT_NE(d.Adjuntos[0].KeepassUuid, d.Adjuntos[1].KeepassUuid);
    EXPECT_EQ(d.AdjuntoRows()[0], (QStringList{S("a.txt"), S("1 bytes")}));
}

TEST_F(ClaveEditTest, UnsavedValuesIgnoreWhatLoadingMigratedAndSurroundingBlanks) {
    TClaveRec r = nuevo();
    r.Id = 3;
    r.Titulo = S("Banco");
    r.Script = S("{ENTER}");
    r.Adjunto = "bytes";
    TClaveEditData d;
    // The loaded entry migrates its legacy script and attachment into the lists, which is what
    // Values must not count as a change.
    const TClaveEditFields f = d.Load(r, false);
    // Values is the snapshot used to decide whether anything changed. Equal lists mean no change.
    const QVariantList snap = d.Values(f);
    EXPECT_EQ(d.Values(f), snap);
    TClaveEditFields g = f;
    // Blanks around the title and an OTP of only blanks compare equal to the stored values.
    g.Titulo = S("  Banco ");
    g.Otp = S(" ");
    EXPECT_EQ(d.Values(g), snap);
    g.Usuario = S(" ");
    // The user name is compared untrimmed, so a blank alone is a change.
    EXPECT_NE(d.Values(g), snap); // the user name counts as typed
    // Editing an item in a list is also a change, even with the fields themselves untouched.
    d.Scripts[0].Notas = S("n");
    EXPECT_NE(d.Values(f), snap);
}

// ---------------------------------------------------------------- files

TEST_F(ClaveEditTest, AttachmentFilesAtTheLimit) {
    QByteArray bytes;
    QString e;
    // The maximum is the 1048576 bytes checked below. A file of exactly that size loads.
    ASSERT_TRUE(LoadAdjuntoFromPath(writeFile(S("max.bin"), QByteArray(C_CLAVE_ADJUNTO_MAX, 'm')), bytes, e));
    EXPECT_EQ(bytes.size(), 1048576);
    EXPECT_FALSE(
        LoadAdjuntoFromPath(writeFile(S("over.bin"), QByteArray(C_CLAVE_ADJUNTO_MAX + 1, 'o')), bytes, e));
    EXPECT_EQ(e, S("El fichero supera el máximo de 1024 KB."));
    // A refused load leaves the output empty, not holding the earlier file's bytes.
    EXPECT_TRUE(bytes.isEmpty());
    // An empty file is accepted with no bytes.
    ASSERT_TRUE(LoadAdjuntoFromPath(writeFile(S("empty.bin"), {}), bytes, e));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(LoadAdjuntoFromPath(dir.filePath(S("missing")), bytes, e));
    EXPECT_EQ(e, S("El fichero no existe."));
    // A folder path is refused with its own message ending in the path.
    EXPECT_FALSE(LoadAdjuntoFromPath(dir.path(), bytes, e));
    EXPECT_EQ(e, S("La ruta es una carpeta, no un fichero: ") + dir.path());
}

TEST(ClaveEditRules, ProposedFileNamesAreBareAndSafe) {
    // Each case gives a proposed name and the expected result, with "adjunto" as the fallback when
    // nothing usable remains.
    const std::pair<const char*, const char*> cases[] = {
        {"informe.pdf", "informe.pdf"},
        {"  ", "adjunto"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\System32\\evil.dll", "evil.dll"},
        {"..", "adjunto"},
        {".bashrc", "bashrc"},
        {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"tab\there\n.txt", "tab_here_.txt"},
        {"nombre. . ", "nombre"},
        {"CON", "_CON"},
        {"lpt1.txt", "_lpt1.txt"},
        {"dir/", "adjunto"},
        // Dots and blanks mixed at either end: none is left, so the name is never hidden.
        {". .bashrc", "bashrc"},
        {" . . .profile", "profile"},
        {".\xC2\xA0.ssh", "ssh"},
        {"\xE3\x80\x80.x", "x"},
        {"nombre.\xC2\xA0", "nombre"},
        {"a . b", "a . b"},
        {". . .", "adjunto"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(SafeBareFileName(S(in), S("adjunto")), S(want)) << in;
    // 300 two-byte letters are 600 bytes. The result must be at most 200 bytes and keep ".pdf".
    const QString longName = QString(300, u'é') + S(".pdf");
    const QString cut = SafeBareFileName(longName, S("adjunto"));
    EXPECT_LE(Utf8Len(cut), 200);
    EXPECT_TRUE(cut.endsWith(S(".pdf")));
}

TEST_F(ClaveEditTest, IconsAreStoredAsWhiteBackedSquareBmps) {
    // 300 x 100: red left half, transparent right half.
    QImage pic(300, 100, QImage::Format_ARGB32);
    pic.fill(Qt::transparent);
    QPainter(&pic).fillRect(0, 0, 150, 100, Qt::red);
    const QString path = dir.filePath(S("pic.png"));
    ASSERT_TRUE(pic.save(path));
    QByteArray bmp;
    QString e;
    ASSERT_TRUE(IconBmpFromPictureFile(path, bmp, e)) << s(e);
    // The stored icon is a BMP, which starts with "BM".
    EXPECT_TRUE(bmp.startsWith("BM"));
    const QImage back = QImage::fromData(bmp, "BMP");
    // Any picture becomes a 128 × 128 square.
    ASSERT_EQ(back.size(), QSize(128, 128));
    EXPECT_EQ(back.pixelColor(10, 64), QColor(Qt::red));
    // Column 120 lies in what was the transparent half, and transparency is filled with white.
    EXPECT_EQ(back.pixelColor(120, 64), QColor(Qt::white)); // squeezed, on white
    // Bytes that are not a picture are refused with a read error.
    EXPECT_FALSE(IconBmpFromPictureFile(writeFile(S("not.png"), "no picture"), bmp, e));
    EXPECT_TRUE(e.startsWith(S("No se pudo leer la imagen: ")));
}

// ---------------------------------------------------------------- the window

TEST_F(ClaveEditTest, GroupComboListsTheTreeInOrder) {
    // "beta" is inserted before "Alpha", so the expected order shows sorting, not insertion order.
    const qint64 b = grupo(S("beta"), root);
    const qint64 a = grupo(S("Alpha"), root);
    grupo(S("hijo"), a);
    TFormClaveEdit f;
    TClaveRec r = nuevo();
    r.GrupoId = b;
    f.LoadFromRec(r, true);
    QStringList items;
    for (int i = 0; i < f.cboGrupo->count(); ++i)
        items << f.cboGrupo->itemText(i);
    // The root comes first. Each group is followed by its children, and names compare without
    // regard to case.
    EXPECT_EQ(items, (QStringList{S("Raíz"), S("Raíz / Alpha"), S("Raíz / Alpha / hijo"), S("Raíz / beta")}));
    // Index 3 is "Raíz / beta", the entry's own group.
    EXPECT_EQ(f.cboGrupo->currentIndex(), 3);
    EXPECT_EQ(f.SelectedGrupoIdFromCombo(), b);
    EXPECT_EQ(f.windowTitle(), S("Zandor Manager — Nueva clave"));
    // A new entry has no history to show.
    EXPECT_FALSE(f.btnHistorial->isEnabled());
    // The configuration tab is the first tab, and the send-Tab option is hidden in this editor.
    EXPECT_EQ(f.pgData->widget(0), f.tsConfig);
    EXPECT_TRUE(f.chkEnviarTab->isHidden());
    EXPECT_TRUE(f.edtClave->echoMode() == QLineEdit::Password &&
                f.edtOtp->echoMode() == QLineEdit::Password && f.edtPin->echoMode() == QLineEdit::Password);
    // No camera on this machine (probe): its button is not offered.
    EXPECT_TRUE(f.btnOtpCamera->isHidden());
}

TEST_F(ClaveEditTest, AnEntryEditedInTheWindowReadsBackFromTheVaultWithEveryPart) {
    // The address typed in the window must be on the whitelist, or the accept would be refused.
    setWhitelist(S("AA:BB:CC:DD:EE:01"));
    const qint64 g = grupo(S("Bancos"), root);
    TOvScriptedPrompt prompt;
    const QString adj1 = writeFile(S("uno.txt"), "primer adjunto");
    const QString adj2 = writeFile(S("dos.bin"), QByteArray(1536, '\x01'));
    const QString picture = dir.filePath(S("icono.png"));
    {
        // A plain blue picture lets the stored icon be checked at its centre.
        QImage pic(40, 20, QImage::Format_RGB32);
        pic.fill(Qt::blue);
        ASSERT_TRUE(pic.save(picture));
    }

    // The whole edit runs inside the dialog script while EditClaveDialog holds the dialog open.
    prompt.AnswerDialog([&](QDialog* dlg) {
        auto* f = qobject_cast<TFormClaveEdit*>(dlg);
        EXPECT_TRUE(f);
        if (!f) return int(mrCancel);
        // Index 1 is "Raíz / Bancos", the group inserted above.
        f->cboGrupo->setCurrentIndex(1);
        f->edtTitulo->setText(S("  Banco Uno  "));
        f->edtUsuario->setText(S(" alice "));
        f->edtClave->setText(S("s3cr3t|=x"));
        f->edtUrl->setText(S("bank.example/login"));
        f->memoNotas->setPlainText(S("línea 1\nlínea 2"));
        f->chkDesactivada->setChecked(true);
        f->edtMac->setText(S("AA:BB:CC:DD:EE:01"));
        f->edtPin->setText(S("1234"));
        f->chkRequiereBiometria->setChecked(true);
        f->chkEnter->setChecked(true);
        f->chkOcultarClave->setChecked(true);
        f->chkFavorito->setChecked(true);
        f->SelectKeyboardLayout(S("de_DE"));
        f->edtCaducidad->setText(S("31/12/2031"));
        f->edtOtp->setText(S("jbsw y3dp ehpk 3pxp"));
        f->edtOtpDesc->setText(S("ACME"));
        f->memoTextoLibre->setPlainText(S("texto libre"));
        // Lists through their own editors.
        prompt.AnswerDialog([](QDialog* d) {
            auto* se = qobject_cast<TFormScriptEdit*>(d);
            se->edtDescripcion->setText(S("Login"));
            se->memoScript->setPlainText(S("{USER}{TAB}{PASS}{ENTER}"));
            se->btAceptar->click();
            return -1;
        });
        f->btnAddScriptClick();
        prompt.AnswerDialog([](QDialog* d) {
            auto* se = qobject_cast<TFormSecuenciaEdit*>(d);
            se->edtDescripcion->setText(S("VPN"));
            // Adds the first step type once, so the sequence has a step and passes the check.
            se->cmbPasoTipo->setCurrentIndex(0);
            se->btnAddPasoClick();
            se->btAceptar->click();
            return -1;
        });
        f->btnAddSecuenciaClick();
        // File answers are used in order: two attachments, then the icon picture.
        prompt.AnswerFile(adj1);
        f->btnLoadAdjuntoClick();
        prompt.AnswerFile(adj2);
        f->btnLoadAdjuntoClick();
        prompt.AnswerFile(picture);
        f->btnLoadIconClick();
        EXPECT_EQ(column(f->gridAdjuntos, 0), (QStringList{S("uno.txt"), S("dos.bin")}));
        f->btAceptar->click();
        return -1;
    });
    TClaveRec rec = nuevo();
    // The new-entry defaults are applied before the dialog, as the caller of the editor would do.
    ApplyNewClaveDefaults(rec);
    const bool ok =
        EditClaveDialog(rec, true, [](TClaveRec& r, QString& e) { return Vault.InsertClave(r, e); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(prompt.Unanswered, 0);
    ASSERT_GT(rec.Id, 0);

    TClaveRec back;
    ASSERT_TRUE(Vault.GetClave(rec.Id, back, err)) << s(err);
    EXPECT_EQ(back.GrupoId, g);
    // The title is trimmed, but the user name keeps its blanks.
    EXPECT_EQ(back.Titulo, S("Banco Uno"));
    EXPECT_EQ(back.Usuario, S(" alice "));
    EXPECT_EQ(back.Clave, S("s3cr3t|=x"));
    EXPECT_EQ(back.Url, S("bank.example/login"));
    // Notes are stored with CRLF line ends.
    EXPECT_EQ(back.Notas, S("línea 1\r\nlínea 2"));
    EXPECT_TRUE(back.Desactivada && back.RequiereBiometria && back.EnviarEnter && back.OcultarClave &&
                back.Favorito);
    // The hidden send-Tab option is not set.
    EXPECT_FALSE(back.EnviarTab);
    EXPECT_EQ(back.BtMac, S("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(back.PinUsoClave, S("1234"));
    EXPECT_EQ(back.KeyboardLayout, S("de_DE"));
    EXPECT_EQ(back.FechaCaducidad, UtcDayToUnixMs(2031, 12, 31));
    // The blanks typed into the OTP secret are removed and the letters uppercased.
    EXPECT_EQ(back.ClaveOtp, S("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(back.OtpDesc, S("ACME"));
    EXPECT_EQ(back.TextoLibre, S("texto libre"));
    EXPECT_TRUE(isUuid(back.KeepassUuid));
    // The generated identifier is written back into the caller's record too.
    EXPECT_EQ(back.KeepassUuid, rec.KeepassUuid);
    ASSERT_EQ(back.Scripts.size(), 1u);
    EXPECT_EQ(back.Scripts[0].Descripcion, S("Login"));
    // The legacy script field mirrors the first script.
    EXPECT_EQ(back.Script, back.Scripts[0].Script);
    ASSERT_EQ(back.Secuencias.size(), 1u);
    EXPECT_EQ(back.Secuencias[0].Descripcion, S("VPN"));
    ASSERT_EQ(back.Adjuntos.size(), 2u);
    EXPECT_EQ(back.Adjuntos[0].Nombre, S("uno.txt"));
    EXPECT_EQ(back.Adjuntos[0].Datos, QByteArray("primer adjunto"));
    EXPECT_EQ(back.Adjuntos[1].Datos, QByteArray(1536, '\x01'));
    // The legacy attachment field mirrors the first attachment.
    EXPECT_EQ(back.Adjunto, back.Adjuntos[0].Datos);
    const QImage icon = QImage::fromData(back.Icono, "BMP");
    EXPECT_EQ(icon.size(), QSize(128, 128));
    // The 40 × 20 picture fills the square, so the centre is blue.
    EXPECT_EQ(icon.pixelColor(64, 64), QColor(Qt::blue));

    // Opened again and cancelled without a change: no question, nothing changed.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormClaveEdit*>(d);
        EXPECT_TRUE(f->btnHistorial->isEnabled()) << "a stored entry has a history";
        // A stored entry shows its stored change time.
        EXPECT_EQ(f->lblUltimoCambio->text(), FormatFechaHoraMs(f->Data().UpdatedAt));
        f->btCancelar->click();
        return -1;
    });
    TClaveRec again = back;
    // Cancelling returns false. With no change there is no question, so no dialog answer is used.
    EXPECT_FALSE(EditClaveDialog(again, false));
    EXPECT_EQ(prompt.Unanswered, 0);
    EXPECT_EQ(again.Titulo, back.Titulo);
}

TEST_F(ClaveEditTest, ARefusedSaveKeepsTheEditorOpenWithEverythingTyped) {
    TOvScriptedPrompt prompt;
    int calls = 0;
    QStringList shown;
    // The first save fails, and the editor must stay open with its fields untouched.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = static_cast<TFormClaveEdit*>(d);
        f->edtTitulo->setText(S("Nueva"));
        f->edtClave->setText(S("typed"));
        // The refusal message is shown through the validation dialog, answered before the accept
        // that brings it up.
        prompt.AnswerDialog(readMessages(shown));
        f->btAceptar->click();
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(shown, QStringList{S("Disco lleno.")});
        EXPECT_EQ(f->edtTitulo->text(), S("Nueva"));
        EXPECT_EQ(f->edtClave->text(), S("typed"));
        // The second accept calls the save again, and this time it succeeds.
        f->btAceptar->click(); // the second save works
        return -1;
    });
    TClaveRec rec = nuevo();
    const bool ok = EditClaveDialog(rec, true, [&](TClaveRec& r, QString& e) {
        // Only the first call refuses. The second sets an Id so the result can be checked.
        if (++calls == 1) {
            e = S("Disco lleno.");
            return false;
        }
        r.Id = 77;
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rec.Id, 77);
    // What was typed reaches the caller's record.
    EXPECT_EQ(rec.Clave, S("typed"));

    // The vault's own refusal (a group that does not exist) is shown the same way.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = static_cast<TFormClaveEdit*>(d);
        f->edtTitulo->setText(S("Huérfana"));
        prompt.AnswerDialog(readMessages(shown));
        f->btAceptar->click();
        // With the vault closed, the editor shows the message and then closes itself.
        EXPECT_FALSE(f->isVisible()); // nothing can be saved any more: the message, then the editor goes
        return -1;
    });
    // A vault closed behind the editor's back (as a failed write that cannot be undone closes it): the
    // insert refuses.
    Vault.CloseVault();
    TClaveRec orphan = nuevo();
    EXPECT_FALSE(
        EditClaveDialog(orphan, true, [](TClaveRec& r, QString& e) { return Vault.InsertClave(r, e); }));
    EXPECT_EQ(shown, QStringList{S("No hay base de datos abierta.")});
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(ClaveEditTest, LongStoredTextsAreKeptWholeWhenAnotherFieldChanges) {
    // Longer than a one-line edit's default limit of 32,767 characters; imports keep any length.
    const int n = 40000;
    // A pointer-to-member table lets one loop fill and check every long text field.
    struct Field {
        const char* name;
        QString TClaveRec::*member;
        QChar fill;
    } const fields[] = {
        {"titulo", &TClaveRec::Titulo, u't'},   {"usuario", &TClaveRec::Usuario, u'u'},
        {"clave", &TClaveRec::Clave, u'c'},     {"url", &TClaveRec::Url, u'w'},
        {"pin", &TClaveRec::PinUsoClave, u'p'}, {"otp desc", &TClaveRec::OtpDesc, u'o'},
    };
    TClaveRec rec = nuevo();
    rec.Titulo = S("x");
    // Each field gets its own letter, so a mix-up between fields would also fail the check.
    for (const Field& f : fields)
        rec.*f.member = QString(n, f.fill);
    ASSERT_TRUE(Vault.InsertClave(rec, err)) << s(err);

    TOvScriptedPrompt prompt;
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormClaveEdit*>(d);
        // Only a check box changes; the long texts pass through the window untouched.
        f->chkDesactivada->setChecked(true);
        f->btAceptar->click();
        return -1;
    });
    TClaveRec edited = rec;
    ASSERT_TRUE(
        EditClaveDialog(edited, false, [](TClaveRec& r, QString& e) { return Vault.UpdateClave(r, e); }));
    EXPECT_EQ(prompt.Unanswered, 0);
    TClaveRec back;
    ASSERT_TRUE(Vault.GetClave(rec.Id, back, err)) << s(err);
    EXPECT_TRUE(back.Desactivada);
    for (const Field& f : fields)
        EXPECT_EQ(back.*f.member, QString(n, f.fill)) << f.name << ": " << (back.*f.member).size();
}

TEST_F(ClaveEditTest, CancellingAsksOnlyAfterAChange) {
    TOvScriptedPrompt prompt;
    TClaveRec r = nuevo();
    r.Id = 4;
    r.Titulo = S("Con legado");
    r.Script = S("{ENTER}");
    r.Adjunto = "x";
    TFormClaveEdit f;
    // A stored entry with only legacy values, which Load moves into the lists.
    f.LoadFromRec(r, false);
    f.show();
    f.btCancelar->click(); // the migrated lists are no change
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.ModalResult(), mrCancel);
    // No dialog was shown, so no question was asked.
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    f.LoadFromRec(r, false);
    f.show();
    // The title differs only by surrounding blanks, which do not count as a change.
    f.edtTitulo->setText(S("  Con legado  "));
    f.btCancelar->click(); // blanks around the title are no change either
    EXPECT_FALSE(f.isVisible());

    f.LoadFromRec(r, false);
    f.show();
    f.chkFavorito->setChecked(true);
    // A real change makes cancel ask. Answering cancel to the question keeps the editor open.
    prompt.AnswerDialog(confirm(mrCancel));
    f.btCancelar->click();
    EXPECT_TRUE(f.isVisible());
    prompt.AnswerDialog(confirm(mrCancel));
    // Escape goes through the same question as the cancel button.
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    // Confirming the question closes the editor.
    prompt.AnswerDialog(confirm(mrOk));
    f.btCancelar->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(ClaveEditTest, AttachmentCommands) {
    TOvScriptedPrompt prompt;
    TFormClaveEdit f;
    TClaveRec r = nuevo();
    // A stored name with directory parts, to check both the name proposed when saving and the name
    // shown when asking.
    TAdjuntoRec hostile = NewAdjuntoRec();
    hostile.Nombre = S("../../.config/autostart/x.desktop");
    hostile.Datos = "payload";
    TAdjuntoRec blank = NewAdjuntoRec();
    blank.Nombre = S("  ");
    blank.Datos = "b";
    r.Adjuntos = {hostile, blank};
    f.LoadFromRec(r, false);
    EXPECT_TRUE(f.btnSaveAdjunto->isEnabled());

    // Over the limit: refused, nothing added.
    prompt.AnswerFile(writeFile(S("big.bin"), QByteArray(C_CLAVE_ADJUNTO_MAX + 1, 'b')));
    prompt.AnswerMessage(mrOk);
    f.btnLoadAdjuntoClick();
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages.last().Message, S("El fichero supera el máximo de 1024 KB."));
    EXPECT_EQ(f.Data().Adjuntos.size(), 2u);
    EXPECT_EQ(prompt.FileDialogs.last().Title, S("Seleccionar fichero adjunto"));
    // A cancelled file choice adds nothing.
    prompt.AnswerFileCancel();
    f.btnLoadAdjuntoClick();
    EXPECT_EQ(f.Data().Adjuntos.size(), 2u);

    // Saving proposes a bare name; the bytes reach the chosen file.
    const QString target = dir.filePath(S("guardado.bin"));
    prompt.AnswerFile(target);
    SelectEditorGridRow(f.gridAdjuntos, 0);
    f.btnSaveAdjuntoClick();
    // Only the last part of the stored name is proposed, and overwriting is asked about.
    EXPECT_EQ(prompt.FileDialogs.last().FileName, S("x.desktop"));
    EXPECT_TRUE(prompt.FileDialogs.last().OverwritePrompt);
    EXPECT_EQ(zmtest::readAll(target), QByteArray("payload"));
    prompt.AnswerFileCancel();
    SelectEditorGridRow(f.gridAdjuntos, 1);
    f.btnSaveAdjuntoClick();
    // A name of only blanks falls back to "adjunto".
    EXPECT_EQ(prompt.FileDialogs.last().FileName, S("adjunto"));

    // Removing asks with the name; declining keeps the list.
    QString asked;
    SelectEditorGridRow(f.gridAdjuntos, 0);
    prompt.AnswerDialog(confirm(mrCancel, &asked));
    f.btnClearAdjuntoClick();
    // The question quotes the stored name exactly as it is.
    EXPECT_EQ(asked, S("¿Quitar el fichero adjunto «../../.config/autostart/x.desktop» de esta clave?"));
    EXPECT_EQ(f.Data().Adjuntos.size(), 2u);
    prompt.AnswerDialog(confirm(mrOk));
    f.btnClearAdjuntoClick();
    prompt.AnswerDialog(confirm(mrOk, &asked));
    // The remaining item has a blank name, so the question leaves out the quoted name.
    f.btnClearAdjuntoClick();
    EXPECT_EQ(asked, S("¿Quitar el fichero adjunto de esta clave?"));
    EXPECT_TRUE(f.Data().Adjuntos.empty());
    // With the list empty, both buttons are disabled.
    EXPECT_FALSE(f.btnClearAdjunto->isEnabled() || f.btnSaveAdjunto->isEnabled());
    prompt.AnswerMessage(mrOk);
    // Calling the command anyway asks the user to select an item.
    f.btnClearAdjuntoClick();
    EXPECT_EQ(prompt.Messages.last().Message, S("Seleccione un fichero adjunto en la lista."));
    EXPECT_EQ(prompt.Unanswered, 0);
}

#if defined(Q_OS_UNIX)
// An attachment or a script saved to disk is whole or not there: when the machine stops the write,
// the administrator reads why in the interface language, with the path and the system's reason; no
// file of the save is left, and an older file at that path keeps every byte.
TEST_F(ClaveEditTest, SavedAttachmentsAndScriptsAreWholeOrAbsent) {
    // German is used so the message check can show that no Spanish text is left in it.
    TScopedTestLanguage lang(S("de"));
    ASSERT_TRUE(lang.Active);
    TOvScriptedPrompt prompt;
    TFormClaveEdit clave;
    TClaveRec r = nuevo();
    TAdjuntoRec a = NewAdjuntoRec();
    a.Nombre = S("informe.pdf");
    a.Datos = QByteArray(4096, 'a');
    r.Adjuntos = {a};
    clave.LoadFromRec(r, false);
    SelectEditorGridRow(clave.gridAdjuntos, 0);
    TFormScriptEdit script;
    // The script editor's own save button is the second save path under test.
    script.LoadRecord(NewScriptRec(), true);
    script.memoScript->setPlainText(S("usuario{TAB}\nclave{ENTER}\n"));

    const struct {
        const char* name;
        std::function<void()> save;
    } saves[] = {
        {"attachment", [&] { clave.btnSaveAdjuntoClick(); }},
        {"script", [&] { script.btnSaveScript->click(); }},
    };
    // Each save, fault and older-file combination gets its own numbered folder, so files left by
    // one run cannot affect another.
    int n = 0;
    for (const auto& save : saves)
        for (const zmtest::TWriteFault& fault : zmtest::kWriteFaults)
            for (const bool older : {false, true}) {
                SCOPED_TRACE(std::string(save.name) + ", " + fault.Name +
                             (older ? ", over an older file" : ""));
                const QString folder = dir.filePath(QString::number(++n));
                ASSERT_TRUE(QDir().mkpath(folder));
                const QString target = folder + S("/guardado.bin");
                // With an older file in place, it must keep every byte after the failed save.
                if (older) ASSERT_TRUE(zmtest::writeAll(target, "older file"));
                prompt.AnswerFile(target);
                prompt.AnswerMessage(mrOk);
                // Records the message count so exactly one new message can be checked.
                const qsizetype shown = prompt.Messages.size();
                {
                    // The fault lasts only for the save. It ends at the block's close, before the
                    // folder is read.
                    zmtest::ScopedWriteFault stop(fault);
                    ASSERT_TRUE(stop.ok());
                    save.save();
                }
                EXPECT_EQ(prompt.Messages.size(), shown + 1);
                // The expected text comes from the fault itself, with the path and the system's
                // reason.
                EXPECT_EQ(prompt.Messages.last().Message, fault.Message(target));
                EXPECT_FALSE(prompt.Messages.last().Message.contains(S("fichero")));
                // Hidden and system files are listed too, so no leftover file from the save can
                // escape the check.
                EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                          older ? QStringList{S("guardado.bin")} : QStringList{});
                if (older) EXPECT_EQ(zmtest::readAll(target), QByteArray("older file"));
            }
    EXPECT_EQ(prompt.Unanswered, 0);
}
#endif

TEST_F(ClaveEditTest, ScriptAndSequenceGridKeys) {
    TOvScriptedPrompt prompt;
    TFormClaveEdit f;
    TClaveRec r = nuevo();
    r.Scripts = {scr(S("uno"), S("1")), scr(S("dos"), S("2"))};
    // Both scripts get distinct Orden values, so renumbering can be seen.
    r.Scripts[1].Orden = 1;
    r.Secuencias = {sec(S("VPN"), kPasos)};
    f.LoadFromRec(r, false);
    f.show();
    f.pgData->setCurrentWidget(f.tsScript);
    f.gridScripts->setFocus();
    SelectEditorGridRow(f.gridScripts, 1);

    prompt.AnswerDialog([](QDialog* d) {
        auto* se = qobject_cast<TFormScriptEdit*>(d);
        EXPECT_TRUE(se && se->edtDescripcion->text() == S("dos"));
        if (se) se->edtDescripcion->setText(S("dos bis"));
        return int(mrOk);
    });
    // Space on the focused row opens its editor, and the accepted change updates the row.
    QTest::keyClick(f.gridScripts, Qt::Key_Space);
    // A bare result answer closes the editor as cancelled.
    prompt.AnswerDialog(int(mrCancel)); // Enter edits too; a cancelled edit changes nothing
    QTest::keyClick(f.gridScripts, Qt::Key_Return);
    EXPECT_EQ(column(f.gridScripts, 0), (QStringList{S("uno"), S("dos bis")}));
    // Editing keeps the item's place.
    EXPECT_EQ(f.Data().Scripts[1].Orden, 1);

    QString asked;
    prompt.AnswerDialog(confirm(mrOk, &asked));
    SelectEditorGridRow(f.gridScripts, 0);
    // Delete asks, quoting the description, and the remaining script is renumbered to 0.
    QTest::keyClick(f.gridScripts, Qt::Key_Delete);
    EXPECT_EQ(asked, S("¿Quitar el script «uno» de esta clave?"));
    EXPECT_EQ(column(f.gridScripts, 0), QStringList{S("dos bis")});
    EXPECT_EQ(f.Data().Scripts[0].Orden, 0);

    // Space does nothing in the sequence grid; Enter edits, Delete removes.
    f.pgData->setCurrentWidget(f.tsSecuencia);
    f.gridSecuencias->setFocus();
    SelectEditorGridRow(f.gridSecuencias, 0);
    // Space must not open the sequence editor.
    QTest::keyClick(f.gridSecuencias, Qt::Key_Space);
    // Three dialogs so far: two script edits and one confirmation. This proves Space in this grid
    // opened nothing.
    EXPECT_TRUE(prompt.Dialogs.size() == 3);
    prompt.AnswerDialog(int(mrCancel));
    QTest::keyClick(f.gridSecuencias, Qt::Key_Return);
    EXPECT_EQ(prompt.Dialogs.last().ClassName, S("TFormSecuenciaEdit"));
    prompt.AnswerDialog(confirm(mrOk, &asked));
    QTest::keyClick(f.gridSecuencias, Qt::Key_Delete);
    EXPECT_EQ(asked, S("¿Quitar la secuencia «VPN» de esta clave?"));
    EXPECT_TRUE(f.Data().Secuencias.empty());
    // The remove button and the menu entry are disabled once the list is empty.
    EXPECT_FALSE(f.btnClearSecuencia->isEnabled() || f.miEliminarSecuencia->isEnabled());
    prompt.AnswerMessage(mrOk);
    // Called directly, it still reports that nothing is selected.
    f.RemoveSelectedSecuencia();
    EXPECT_EQ(prompt.Messages.last().Message, S("Seleccione una secuencia en la lista."));
    // The lists have changed, so cancelling asks first.
    prompt.AnswerDialog(confirm(mrOk));
    f.btCancelar->click();
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(ClaveEditTest, SmallCommandsOfTheWindow) {
    TOvScriptedPrompt prompt;
    TFormClaveEdit f;
    TClaveRec r = nuevo();
    r.Clave = S("old");
    f.LoadFromRec(r, true);

    // An empty generator result never wipes the password.
    f.ApplyGeneratedClave(true, QString());
    f.ApplyGeneratedClave(false, S("nope"));
    EXPECT_EQ(f.edtClave->text(), S("old"));
    f.ApplyGeneratedClave(true, S("N3w!"));
    EXPECT_EQ(f.edtClave->text(), S("N3w!"));
    // A generated password stays hidden.
    EXPECT_EQ(f.edtClave->echoMode(), QLineEdit::Password);

    // The toggle button switches the echo mode and stays checked while the text is shown.
    f.btnShowClave->click();
    EXPECT_EQ(f.edtClave->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(f.btnShowClave->isChecked());
    f.btnShowClave->click();
    EXPECT_EQ(f.edtClave->echoMode(), QLineEdit::Password);

    // An empty URL gives a message instead of opening anything.
    f.btnOpenWebClick();
    EXPECT_EQ(prompt.Messages.last().Message, S("Indique una URL en el campo URL."));
    f.edtUrl->setText(S(" intranet/login "));
    f.btnOpenWebClick();
    ASSERT_EQ(prompt.Urls.size(), 1);
    EXPECT_EQ(prompt.Urls.last(), QUrl(S("https://intranet/login")));
    // When the browser cannot be opened, the message shows the URL that was tried.
    prompt.OpenUrlResult = false;
    f.edtUrl->setText(S("http://x.example"));
    f.btnOpenWebClick();
    EXPECT_EQ(prompt.Messages.last().Message, S("No se pudo abrir el navegador.\nhttp://x.example"));

    // This id maps to es_ES in the catalogue. An empty id gives the detection message.
    probe.id = S("0000040A");
    f.btnKeyboardDetectClick();
    EXPECT_EQ(f.SelectedKeyboardLayout(), S("es_ES"));
    probe.id.clear();
    f.btnKeyboardDetectClick();
    EXPECT_EQ(prompt.Messages.last().Message,
              S("No se pudo detectar el teclado de Windows o no está en el catálogo."));

    f.edtMac->setFocus();
    // Typed letters in the address field are uppercased as they arrive.
    QTest::keyClicks(f.edtMac, S("aa:b"));
    EXPECT_EQ(f.edtMac->text(), S("AA:B"));

    // Clearing removes both the stored icon and the preview.
    f.btnClearIconClick();
    EXPECT_TRUE(f.Data().Icono.isEmpty());
    EXPECT_TRUE(f.imgIcon->pixmap().isNull());
}

TEST_F(ClaveEditTest, TheActiveTabIsRemembered) {
    TOvScriptedPrompt prompt;
    // Storing -1 clears any tab remembered by earlier tests, so the first form opens on its
    // default.
    TOvPersistencia(S("TFormClaveEdit")).SaveDataInteger(S("PgDataTabIndex"), -1);
    {
        TFormClaveEdit f;
        f.LoadFromRec(nuevo(), true);
        f.show();
        EXPECT_EQ(f.pgData->currentWidget(), f.tsSecuencia); // the form's own first tab
        f.pgData->setCurrentWidget(f.tsAdjunto);
        // Cancelling stores the current tab, even for a new entry.
        f.btCancelar->click();
    }
    TFormClaveEdit g;
    g.LoadFromRec(nuevo(), true);
    g.show();
    // The next editor opens on the remembered tab, while the tab order itself is unchanged.
    EXPECT_EQ(g.pgData->currentWidget(), g.tsAdjunto);
    EXPECT_EQ(g.pgData->widget(0), g.tsConfig);
    g.btCancelar->click();
}
