// The main window's device panel: the whitelist grid, what the panel shows for each pairing state,
// saving, and a deployment file emitted through the validity dialog and opened by the phone's side.
#include "workspace/umain_deviceops.h"

#include "base/uconfig.h"
#include "common/testutil.h"
#include "forms/fformconfirm.h"
#include "forms/uprompt_script.h"
#include "link/udeployemit.h"
#include "vault/phone_side.h"
#include "vault/udatabase.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a QString from a UTF-8 literal, so that expected texts with accents, «» and dashes
// compare exactly against what the code under test returns.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Each test gets a new vault in its own temporary directory. db is declared after dir, so it is
// destroyed first, while the directory still exists.
class MainDevice : public ::testing::Test {
protected:
    void SetUp() override {
        QString err;
        // An ASSERT in SetUp ends the test at once if the vault cannot be created. The identifier
        // given here is the one View reports and the one the proposed deployment file name is
        // built from.
        ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), "clave-de-prueba",
                                   "6a1b2c3d-aaaa-4bbb-8ccc-0123456789ab", err))
            << err.toStdString();
    }
    // Moves the device from unpaired to paired. The QR text that ConfigurePairing returns is not
    // used by these tests.
    void pair() {
        QString qr, err;
        ASSERT_TRUE(db.ConfigurePairing("123456", 60, qr, err)) << err.toStdString();
    }
    QTemporaryDir dir;
    TVaultDB db;
};

} // namespace

// Table-driven check of MacGridToCsv. Each row gives the grid cells, whether they pass, and either
// the joined list and rewritten cells, or the error text and the 1-based row it names.
TEST(MacGrid, ChecksNormalisesAndNamesTheRow) {
    // after holds the cells as MacGridToCsv leaves them on success, because it rewrites valid
    // cells in place. badRow is 0 on success and otherwise counts blank rows too: in the duplicate
    // case, row 1 is blank and rows 2 and 3 normalise to the same AA:BB:CC:DD:EE:FF, so row 3 is
    // named.
    const struct {
        QStringList cells;
        bool ok;
        const char* list;  // on success
        QStringList after; // cells after a success
        const char* error; // on failure
        int badRow;
    } cases[] = {
        {{}, true, "", {}, nullptr, 0},
        {{"", "  ", "\t"}, true, "", {"", "  ", "\t"}, nullptr, 0},
        {{" aa-bb-cc-dd-ee-ff ", "", "11:22:33:44:55:66"},
         true,
         "AA:BB:CC:DD:EE:FF,11:22:33:44:55:66",
         {"AA:BB:CC:DD:EE:FF", "", "11:22:33:44:55:66"},
         nullptr,
         0},
        {{"a1b2c3d4e5f6", "0a 0b 0c 0d 0e 0f"},
         true,
         "A1:B2:C3:D4:E5:F6,0A:0B:0C:0D:0E:0F",
         {"A1:B2:C3:D4:E5:F6", "0A:0B:0C:0D:0E:0F"},
         nullptr,
         0},
        {{"11:22:33:44:55:66", " AA:BB:CC:DD:EE:F "},
         false,
         nullptr,
         {},
         "MAC Bluetooth no válida (fila 2): AA:BB:CC:DD:EE:F",
         2},
        {{"", "aa:bb:cc:dd:ee:ff", "AA-BB-CC-DD-EE-FF"},
         false,
         nullptr,
         {},
         "MAC duplicada (fila 3): AA:BB:CC:DD:EE:FF",
         3},
        {{"AA:BB:CC:DD:EE:FF:00"},
         false,
         nullptr,
         {},
         "MAC Bluetooth no válida (fila 1): AA:BB:CC:DD:EE:FF:00",
         1},
    };
    // The cells are copied because MacGridToCsv may rewrite them. row starts at -1, so the check
    // below also proves it is set to 0 on success.
    for (const auto& c : cases) {
        QStringList cells = c.cells;
        QString list, err;
        int row = -1;
        EXPECT_EQ(MacGridToCsv(cells, list, err, row), c.ok) << c.cells.join('|').toStdString();
        EXPECT_EQ(row, c.badRow);
        if (c.ok) {
            EXPECT_EQ(list, S(c.list));
            // Valid cells come back upper-case and colon-separated. Blank cells stay exactly as
            // typed, tabs and spaces included, and are left out of the joined list.
            EXPECT_EQ(cells, c.after);
            EXPECT_TRUE(err.isEmpty());
        } else {
            EXPECT_EQ(err, S(c.error));
            // A failure returns no partial list, even when earlier rows were valid.
            EXPECT_TRUE(list.isEmpty());
        }
    }
    // Stored lists come back one normalised address per row, invalid entries dropped.
    EXPECT_EQ(MacGridFromCsv(S("aa-bb-cc-dd-ee-01; nonsense, AA:BB:CC:DD:EE:02\r\n")),
              (QStringList{"AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02"}));
    // An empty stored list gives no rows at all, not one blank row.
    EXPECT_TRUE(MacGridFromCsv(QString()).isEmpty());
}

// The panel differs from its record only where "Guardar datos" would store something else; what the
// panel itself made of the record (a dropped whitelist entry, its line breaks) is no change.
TEST(DevicePanelInput, DiffersOnlyWhereASaveWouldStoreSomethingElse) {
    // The stored record has a trailing blank in the name, CRLF line ends and a non-breaking space
    // in the notes, and one unreadable whitelist entry between two valid ones.
    TDispositivoRec disp;
    disp.Nombre = S("Móvil de Ana ");
    disp.Usuario = S("ana");
    disp.Notas = S("línea 1\r\nlínea\u00a02\r");
    disp.PermiteBackup = true;
    disp.MacAutorizadas = S("aa-bb-cc-dd-ee-01; basura, AA:BB:CC:DD:EE:02");
    // The panel as it shows that record.
    TDeviceInput shown;
    // shown mirrors what the panel made of the record: the same name and user, notes with plain
    // line breaks and spaces, and the whitelist normalised with the bad entry dropped. The "as
    // shown" case proves that none of these conversions count as a difference.
    shown.Nombre = disp.Nombre;
    shown.Usuario = disp.Usuario;
    // Notes are compared after only this line-break and space conversion. Appending a blank is
    // still a change ("blanks in the notes"), whereas blanks around the name are not.
    shown.Notas = S("línea 1\nlínea 2\n");
    shown.PermiteBackup = true;
    shown.MacCells = {S("AA:BB:CC:DD:EE:01"), S("AA:BB:CC:DD:EE:02")};
    const struct {
        const char* what;
        std::function<void(TDeviceInput&)> edit;
        bool differs;
    } cases[] = {
        {"as shown", [](TDeviceInput&) {}, false},
        {"blanks around the name", [](TDeviceInput& in) { in.Nombre = S("  Móvil de Ana"); }, false},
        {"name", [](TDeviceInput& in) { in.Nombre = S("Móvil de Luis"); }, true},
        {"user", [](TDeviceInput& in) { in.Usuario = S("luis"); }, true},
        {"cleared user", [](TDeviceInput& in) { in.Usuario.clear(); }, true},
        {"notes", [](TDeviceInput& in) { in.Notas += S("más"); }, true},
        {"blanks in the notes", [](TDeviceInput& in) { in.Notas += S(" "); }, true},
        {"edition", [](TDeviceInput& in) { in.PermiteEdicion = true; }, true},
        {"backup", [](TDeviceInput& in) { in.PermiteBackup = false; }, true},
        {"adding keys", [](TDeviceInput& in) { in.PermiteAnadirClaves = true; }, true},
        {"blank rows",
         [](TDeviceInput& in) {
             // Blank rows add nothing to the list that would be stored, so inserting them is no
             // change.
             in.MacCells = {S(" "), in.MacCells[0], S(""), in.MacCells[1]};
         },
         false},
        {"same addresses typed loosely",
         [](TDeviceInput& in) {
             // Both loose spellings normalise to AA:BB:CC:DD:EE:01 and AA:BB:CC:DD:EE:02, which is
             // the list already stored.
             in.MacCells = {S(" aabbccddee01"), S("aa-bb-cc-dd-ee-02")};
         },
         false},
        {"address added", [](TDeviceInput& in) { in.MacCells << S("AA:BB:CC:DD:EE:03"); }, true},
        {"address removed", [](TDeviceInput& in) { in.MacCells.removeLast(); }, true},
        {"order",
         [](TDeviceInput& in) {
             // Row order is kept in the stored list, so swapping the two rows counts as a change.
             in.MacCells = {in.MacCells[1], in.MacCells[0]};
         },
         true},
        {"invalid address", [](TDeviceInput& in) { in.MacCells << S("xx"); }, true},
        {"repeated address", [](TDeviceInput& in) { in.MacCells << S("aa:bb:cc:dd:ee:02"); }, true},
    };
    // Each case edits its own copy of shown, so no edit leaks into the next case.
    for (const auto& c : cases) {
        TDeviceInput in = shown;
        c.edit(in);
        EXPECT_EQ(DeviceInputDiffers(disp, in), c.differs) << c.what;
    }
    // A stored list that repeats an address shows it twice: untouched, no change.
    disp.MacAutorizadas = S("AA:BB:CC:DD:EE:01,aa:bb:cc:dd:ee:01");
    // MacGridFromCsv keeps both copies of the repeated address. A grid left as loaded therefore
    // matches its record, while a repeat typed by the user is a change, as the "repeated address"
    // case shows.
    shown.MacCells = MacGridFromCsv(disp.MacAutorizadas);
    EXPECT_FALSE(DeviceInputDiffers(disp, shown));
}

// A refill from the stored record keeps what was typed and not saved, refreshes every other field,
// and asks before a typed field takes a value the stored record changed to.
TEST(DevicePanelRefill, KeepsWhatWasTypedAndAsksBeforeReplacingIt) {
    // loaded is the record the panel was filled from. Each case then derives stored, the record as
    // the vault now holds it, from a copy of loaded.
    TDispositivoRec loaded;
    loaded.Nombre = S("Móvil de Ana");
    loaded.Usuario = S("ana");
    loaded.Notas = S("nota");
    loaded.PermiteBackup = true;
    loaded.MacAutorizadas = S("AA:BB:CC:DD:EE:01");
    // The panel as it shows that record.
    TDeviceInput shown;
    shown.Nombre = loaded.Nombre;
    shown.Usuario = loaded.Usuario;
    shown.Notas = loaded.Notas;
    shown.PermiteBackup = true;
    shown.MacCells = {S("AA:BB:CC:DD:EE:01")};
    using Edit = std::function<void(TDeviceInput&)>;
    using Change = std::function<void(TDispositivoRec&)>;
    // typeName and typeRow are the two typed edits shared by several cases. The row is typed
    // loosely, to show that typed input need not be normalised to count.
    const Edit typeName = [](TDeviceInput& in) { in.Nombre = S("Móvil nuevo"); };
    const Edit typeRow = [](TDeviceInput& in) { in.MacCells << S(" aa-bb-cc-dd-ee-02"); };
    // A pairing changes only fields the panel never takes as input, so any typed field survives it
    // without a question.
    const Change pair = [](TDispositivoRec& d) {
        d.Uuid = S("otro-identificador");
        d.LinkSecret = QByteArray(32, 'k');
        d.PairConfirmed = true;
        d.PairConfirmedAt = 1700000000000;
        d.PairNotas = S("teléfono de Ana");
    };
    // clashes and keep are bit masks of the df flags. clashes holds the fields both typed and
    // changed beneath to a different value. keep holds the fields whose typed value the refill
    // leaves in the panel.
    const struct {
        const char* what;
        std::vector<Edit> typed;
        Change stored;
        bool keepTyped; // the answer when asked
        unsigned clashes;
        unsigned keep;
    } cases[] = {
        {"nothing typed, nothing changed", {}, [](TDispositivoRec&) {}, true, 0, 0},
        {"untouched fields refreshed",
         {},
         [](TDispositivoRec& d) {
             d.Nombre = S("Oficina");
             d.MacAutorizadas = S("AA:BB:CC:DD:EE:03");
         },
         true,
         0,
         0},
        {"typed fields kept through a pairing", {typeName, typeRow}, pair, true, 0, dfNombre | dfMacs},
        {"typed fields kept, the changed notes refreshed",
         {typeName, typeRow, [](TDeviceInput& in) { in.PermiteBackup = false; }},
         [](TDispositivoRec& d) { d.Notas = S("nota nueva"); },
         true,
         0,
         dfNombre | dfMacs | dfPermiteBackup},
        {"blanks around the name are no input",
         {[](TDeviceInput& in) { in.Nombre = S("  Móvil de Ana "); }},
         [](TDispositivoRec& d) { d.Nombre = S("Oficina"); },
         true,
         0,
         0},
        {"the name changed beneath: kept when so answered",
         {typeName},
         [](TDispositivoRec& d) { d.Nombre = S("Oficina"); },
         true,
         dfNombre,
         dfNombre},
        {"the name changed beneath: replaced when so answered",
         {typeName, typeRow},
         [](TDispositivoRec& d) { d.Nombre = S("Oficina"); },
         false,
         dfNombre,
         dfMacs},
        {"changed beneath to what was typed: nothing to ask",
         {typeName},
         [](TDispositivoRec& d) { d.Nombre = S("Móvil nuevo"); },
         true,
         0,
         dfNombre},
        {"the whitelist only written otherwise beneath: nothing to ask",
         {typeRow},
         [](TDispositivoRec& d) { d.MacAutorizadas = S("aa-bb-cc-dd-ee-01; basura"); },
         true,
         0,
         dfMacs},
        {"several changed beneath: asked once, replaced together, the rest refreshed",
         {typeName, typeRow, [](TDeviceInput& in) { in.PermiteEdicion = true; }},
         [](TDispositivoRec& d) {
             // Usuario changes beneath but was not typed, so it is refreshed without a question.
             // The name and whitelist were typed and differ from the new values, so both are asked
             // about in one question. A "false" answer drops both from keep, leaving only the
             // edition flag.
             d.Nombre = S("Oficina");
             d.Usuario = S("recepción");
             d.MacAutorizadas = S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:03");
         },
         false,
         dfNombre | dfMacs,
         dfPermiteEdicion},
        {"an invalid address typed is input too",
         {[](TDeviceInput& in) { in.MacCells << S("xx"); }},
         [](TDispositivoRec& d) { d.MacAutorizadas.clear(); },
         true,
         dfMacs,
         dfMacs},
    };
    // Each case types its edits into a copy of the panel, then applies its change to a copy of
    // loaded.
    for (const auto& c : cases) {
        TDeviceInput panel = shown;
        for (const Edit& e : c.typed)
            e(panel);
        TDispositivoRec stored = loaded;
        c.stored(stored);
        unsigned asked = 0;
        int questions = 0;
        // The callback records the mask it was asked about and counts the calls, then returns the
        // case's scripted answer.
        const TDeviceRefill r = MergeDeviceRefill(loaded, panel, stored, [&](unsigned clashes) {
            asked = clashes;
            ++questions;
            return c.keepTyped;
        });
        // The question comes exactly once when there is any clash, and never otherwise, however
        // many fields clash.
        EXPECT_EQ(questions, c.clashes ? 1 : 0) << c.what;
        EXPECT_EQ(asked, c.clashes) << c.what;
        EXPECT_EQ(r.Clashes, c.clashes) << c.what;
        EXPECT_EQ(r.Keep, c.keep) << c.what;
    }
}

// Per these cases, hyphens and blanks are stripped from the identifier and its first eight
// characters are used: "6a1b2c3d-aaaa-…" gives "6a1b2c3d". When nothing is left, as with "---" or
// an empty identifier, the name falls back to "claves".
TEST(MainDeviceNames, ProposedDeploymentFileName) {
    EXPECT_EQ(DeployProposedFileName(S("6a1b2c3d-aaaa-4bbb-8ccc-0123456789ab")),
              S("despliegue-6a1b2c3d.zandor"));
    EXPECT_EQ(DeployProposedFileName(S(" ab-cd ")), S("despliegue-abcd.zandor"));
    EXPECT_EQ(DeployProposedFileName(S("---")), S("despliegue-claves.zandor"));
    EXPECT_EQ(DeployProposedFileName(QString()), S("despliegue-claves.zandor"));
    // The default extension is added only to a name without one. A name with another extension,
    // such as .vediduva, is kept as it is.
    EXPECT_EQ(WithDefaultExtension(S("/tmp/a/despliegue"), S("zandor")), S("/tmp/a/despliegue.zandor"));
    EXPECT_EQ(WithDefaultExtension(S("/tmp/a/x.vediduva"), S("zandor")), S("/tmp/a/x.vediduva"));
    // The validity is given in hours and shown as days and hours: 49 = 2 × 24 + 1, hence "2 día(s)
    // y 1 hora(s)".
    EXPECT_EQ(
        DeployEmittedMessage(49),
        S("Fichero guardado.\nCaducidad de importación: 2 día(s) y 1 hora(s). Pasada esa fecha el móvil no "
          "podrá abrirlo.\nEnvíelo al móvil por el canal que prefiera (correo, USB, etc.)."));
}

// The panel view for an unpaired device, then for a paired one, then for a confirmed pairing.
TEST_F(MainDevice, PanelFollowsThePairingState) {
    TMainDevice dev(db);
    QString err;
    ASSERT_TRUE(dev.Load(err));
    // View takes the application version that goes into the caption.
    TDevicePanelView v = dev.View(S("1.0.0.0"));
    EXPECT_EQ(v.Uuid, S("6a1b2c3d-aaaa-4bbb-8ccc-0123456789ab"));
    EXPECT_EQ(v.DbVersion, S("23"));
    EXPECT_FALSE(v.Paired);
    EXPECT_EQ(v.PairState, S("No confirmado"));
    // Until a pairing exists, emitting is off and the hint says why. The same text is the message
    // EmitDeploy shows in the next test.
    EXPECT_FALSE(v.EmitEnabled);
    EXPECT_EQ(v.EmitHint, S("Debe emparejar el dispositivo previamente"));
    // No name: the vault file's path in the caption.
    EXPECT_EQ(v.Caption, S("Zandor Manager — Versión: 1.0.0.0 — ") + db.VaultPath());
    // A version made of blanks is shown as "—".
    EXPECT_EQ(dev.View(S("  ")).Caption, S("Zandor Manager — Versión: — — ") + db.VaultPath());

    // dev reads the vault on Load, so each change to the vault is followed by Load before View.
    // Pairing turns emitting on, but the state stays "No confirmado" until SetPairingConfirmed.
    pair();
    ASSERT_TRUE(dev.Load(err));
    v = dev.View(S("1.0.0.0"));
    EXPECT_TRUE(v.Paired && v.EmitEnabled);
    EXPECT_EQ(v.PairState, S("No confirmado"));
    EXPECT_TRUE(v.EmitHint.isEmpty());
    ASSERT_TRUE(db.SetPairingConfirmed(true, err));
    ASSERT_TRUE(dev.Load(err));
    EXPECT_EQ(dev.View(S("1")).PairState, S("Confirmado"));
}

// Save trims the name and the user, keeps the notes verbatim, and stores the whitelist normalised
// with blank rows dropped.
TEST_F(MainDevice, SaveNormalisesOrLeavesEverythingAsItWas) {
    TMainDevice dev(db);
    QString err;
    ASSERT_TRUE(dev.Load(err));
    TDeviceInput in;
    in.Nombre = S("  Móvil de Ana  ");
    in.Usuario = S(" ana ");
    in.Notas = S(" notas con blancos \n");
    in.PermiteBackup = true;
    in.MacCells = {S("aa-bb-cc-dd-ee-ff"), S("")};
    int row = -1;
    ASSERT_TRUE(dev.Save(in, err, row)) << err.toStdString();
    EXPECT_EQ(dev.Disp().Nombre, S("Móvil de Ana"));
    EXPECT_EQ(dev.Disp().Usuario, S("ana"));
    EXPECT_EQ(dev.Disp().Notas, S(" notas con blancos \n"));
    EXPECT_TRUE(dev.Disp().PermiteBackup);
    EXPECT_FALSE(dev.Disp().PermiteEdicion);
    EXPECT_EQ(dev.Disp().MacAutorizadas, S("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(dev.View(S("1")).MacCells, QStringList{S("AA:BB:CC:DD:EE:FF")});
    // Once the device has a name, the caption shows that name in place of the vault path.
    EXPECT_EQ(dev.View(S("1")).Caption, S("Zandor Manager — Versión: 1 — Móvil de Ana"));

    // A key entry uses that dongle: a whitelist without it is refused, nothing changes.
    qint64 root = 0;
    ASSERT_TRUE(db.EnsureRootGrupo(root, err));
    // This entry uses AA:BB:CC:DD:EE:FF. A whitelist that leaves that address out would shut the
    // entry out, so Save refuses it.
    TClaveRec c = NewClaveRec();
    c.GrupoId = root;
    c.Titulo = S("Banco");
    c.BtMac = S("AA:BB:CC:DD:EE:FF");
    ASSERT_TRUE(db.InsertClave(c, err)) << err.toStdString();
    const TDispositivoRec before = dev.Disp();
    in.Nombre = S("Otro nombre");
    in.MacCells = {S("11:22:33:44:55:66")};
    // The refusal comes from an entry, not from a grid cell, so row is 0. The typed cells are not
    // rewritten, and neither the loaded record nor the stored one changes.
    EXPECT_FALSE(dev.Save(in, err, row));
    EXPECT_TRUE(err.startsWith(S("Clave «Banco»: "))) << err.toStdString();
    EXPECT_EQ(row, 0);
    EXPECT_EQ(dev.Disp().Nombre, before.Nombre);
    EXPECT_EQ(in.MacCells, QStringList{S("11:22:33:44:55:66")});
    TDispositivoRec stored;
    ASSERT_TRUE(db.LoadDispositivo(stored, err));
    EXPECT_EQ(stored.Nombre, S("Móvil de Ana"));
    EXPECT_EQ(stored.MacAutorizadas, S("AA:BB:CC:DD:EE:FF"));

    // A grid error names its row and writes nothing either.
    in.MacCells = {S("AA:BB:CC:DD:EE:FF"), S("xx")};
    // Row numbers count from 1: "xx" in the second cell gives row 2. The name typed above is still
    // not stored.
    EXPECT_FALSE(dev.Save(in, err, row));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(err, S("MAC Bluetooth no válida (fila 2): xx"));
    ASSERT_TRUE(db.LoadDispositivo(stored, err));
    EXPECT_EQ(stored.Nombre, S("Móvil de Ana"));

    // An empty grid always saves: any dongle allowed.
    in.MacCells = {S(" ")};
    // The grid holds only a blank cell, which gives an empty list, and that list saves even though
    // "Banco" uses a specific address.
    ASSERT_TRUE(dev.Save(in, err, row)) << err.toStdString();
    EXPECT_TRUE(dev.Disp().MacAutorizadas.isEmpty());
}

// Emits a deployment file through the scripted validity and file dialogs, opens it with the
// phone-side helper, then checks the overwrite question and cancelling.
TEST_F(MainDevice, EmittedDeploymentOpensOnThePhone) {
    TOvScriptedPrompt prompt;
    TMainDevice dev(db);
    QString err;
    ASSERT_TRUE(dev.Load(err));

    // Unpaired: only the message.
    prompt.AnswerMessage(mrOk);
    // Unpaired, EmitDeploy shows the hint as a message and returns false before opening any
    // dialog.
    EXPECT_FALSE(dev.EmitDeploy(nullptr));
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, S("Debe emparejar el dispositivo previamente"));
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    // After pairing, one entry is added with quotes, an ampersand, «» and ñ, so that the phone
    // side can be checked to read them back unchanged. Load again so dev sees the pairing.
    pair();
    qint64 root = 0;
    ASSERT_TRUE(db.EnsureRootGrupo(root, err));
    TClaveRec c = NewClaveRec();
    c.GrupoId = root;
    c.Titulo = S("Correo «trabajo»");
    c.Usuario = S("ana@example.com");
    c.Clave = S("s3cr3to&\"ñ");
    ASSERT_TRUE(db.InsertClave(c, err)) << err.toStdString();
    ASSERT_TRUE(dev.Load(err));

    // 2 days 3 hours in the dialog; a name typed without extension gets ".zandor".
    SaveDeployValidityHours(168);
    // The dialog is set to 2 days 3 hours, overriding the 168 hours stored beforehand. The check
    // below shows the 51 hours chosen here become the new stored default.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormDeployEmit*>(d);
        EXPECT_TRUE(f);
        f->seValidezDias->setValue(2);
        f->seValidezHoras->setValue(3);
        f->btAceptar->click();
        return -1;
    });
    // The name is typed without an extension, so the file written must be this path plus
    // ".zandor".
    const QString typed = dir.filePath("para-ana");
    prompt.AnswerFile(typed);
    prompt.AnswerMessage(mrOk);
    ASSERT_TRUE(dev.EmitDeploy(nullptr));
    // 2 × 24 + 3 = 51 hours.
    EXPECT_EQ(LoadDeployValidityHours(), 51);
    // The file dialog proposes the name built from the vault identifier, and offers the legacy
    // .vediduva type as a second filter.
    const TOvFileDialog& fd = prompt.FileDialogs.last();
    EXPECT_EQ(fd.FileName, S("despliegue-6a1b2c3d.zandor"));
    EXPECT_EQ(fd.DefaultExt, S("zandor"));
    EXPECT_EQ(fd.Filter, S("Zandor despliegue (*.zandor)|*.zandor|Legado (*.vediduva)|*.vediduva"));
    EXPECT_EQ(prompt.Messages.last().Message, DeployEmittedMessage(51));
    const QString file = typed + S(".zandor");
    ASSERT_TRUE(QFileInfo::exists(file));

    TDispositivoRec d;
    ASSERT_TRUE(db.LoadDispositivo(d, err));
    // The phone side opens the file with the link secret in hex and the vault identifier, and
    // returns the decrypted JSON.
    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"deploy", file, QString::fromLatin1(d.LinkSecret.toHex()), d.Uuid});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(phone.plaintext).object();
    EXPECT_EQ(doc.value("vaultId").toString(), d.Uuid);
    // The validity is counted in seconds in the file: 51 × 3600 = 183600.
    EXPECT_EQ(doc.value("expiresAt").toInteger() - doc.value("issuedAt").toInteger(), 51 * 3600);
    const QJsonArray claves = doc.value("claves").toArray();
    ASSERT_EQ(claves.size(), 1);
    EXPECT_EQ(claves[0].toObject().value("titulo").toString(), S("Correo «trabajo»"));
    EXPECT_EQ(claves[0].toObject().value("clave").toString(), S("s3cr3to&\"ñ"));

    // The same file again: declining the overwrite question keeps it byte for byte.
    const QByteArray first = zmtest::readAll(file);
    // The answers are queued in order: OK to the validity dialog, the same path in the file
    // dialog, then Cancel to the overwrite confirmation.
    prompt.AnswerDialog(int(mrOk));
    prompt.AnswerFile(file);
    prompt.AnswerDialog([](QDialog* dlg) {
        auto* cf = qobject_cast<TFormConfirm*>(dlg);
        EXPECT_TRUE(cf);
        EXPECT_EQ(dlg->windowTitle(), S("Sobrescribir fichero"));
        EXPECT_EQ(cf->lblMensaje->text(),
                  S("El fichero «para-ana.zandor» ya existe. ¿Desea sobrescribirlo?"));
        return int(mrCancel);
    });
    // Declining the overwrite ends the command with false and leaves the earlier file in place.
    EXPECT_FALSE(dev.EmitDeploy(nullptr));
    EXPECT_EQ(zmtest::readAll(file), first);
    // Accepting replaces it.
    prompt.AnswerDialog(int(mrOk));
    // The same steps, but accepting the overwrite. The new file differs from the first and still
    // opens, given only the file and the link secret.
    prompt.AnswerFile(file);
    prompt.AnswerDialog(int(mrOk));
    prompt.AnswerMessage(mrOk);
    EXPECT_TRUE(dev.EmitDeploy(nullptr));
    EXPECT_NE(zmtest::readAll(file), first);
    EXPECT_TRUE(zmtest::runPhoneSide({"deploy", file, QString::fromLatin1(d.LinkSecret.toHex())}).ok);

    // Cancelling the validity dialog ends the command before any file dialog.
    const int files = prompt.FileDialogs.size();
    prompt.AnswerDialog(int(mrCancel));
    EXPECT_FALSE(dev.EmitDeploy(nullptr));
    EXPECT_EQ(prompt.FileDialogs.size(), files);
    EXPECT_EQ(prompt.Unanswered, 0);
}
