// Key entries: checks in order with their messages, child lists, legacy mirrors, searches, and the
// guarantee that a refused or failed write leaves neither rows nor a changed record behind.
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/ovlang.h"
#include "common/failing_writes.h"
#include "common/testutil.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

const QString kPw = kTestVaultPassword;

// True only for the lower-case, hyphenated 8-4-4-4-12 hex form with nothing before or after it, so
// an identifier in upper case or in braces fails every check that uses this.
bool isUuid(const QString& u) {
    return QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        .match(u)
        .hasMatch();
}

// Starts from NewAdjuntoRec's defaults and sets only the bytes and the name. Empty bytes with an
// empty name make an attachment that the insert skips instead of refusing.
TAdjuntoRec adj(const QByteArray& datos, const QString& nombre) {
    TAdjuntoRec a = NewAdjuntoRec();
    a.Datos = datos;
    a.Nombre = nombre;
    return a;
}

} // namespace

class ClavesTest : public VaultWithRootTest {
protected:
    // Write failures are switched off before the base teardown, so a test that stops on an ASSERT
    // between FailWrites(true) and FailWrites(false) does not leave the switch on for the teardown
    // or for later tests.
    void TearDown() override {
        zmtest::FailWrites(false);
        VaultWithRootTest::TearDown();
    }
    // The smallest record the insert accepts: only the title and the group root are set. Each case
    // starts from it, so a refusal comes only from what that case changes.
    TClaveRec entry(const QString& titulo) {
        TClaveRec r = NewClaveRec();
        r.GrupoId = root;
        r.Titulo = titulo;
        return r;
    }
    // Every table that an entry writes to.
    qint64 rowsEverywhere() {
        // Sums the rows of all five tables. Comparing the sum before and after a refused or failed
        // write shows that no row was added or removed anywhere.
        return count("claves") + count("clave_adjuntos") + count("clave_scripts") +
               count("clave_secuencias") + count("historial_claves");
    }
};

// Several cases break two rules at once. The expected message then shows which check runs first:
// title before group, group before MAC, MAC and whitelist before the free-text limit, scripts
// before attachments.
TEST_F(ClavesTest, InsertChecksInOrderWithTheirMessagesAndWriteNothing) {
    // Gives the device a non-empty whitelist, so the "mac not whitelisted" case has a list to fail
    // against; the normalised AA:BB:CC:DD:EE:FF is not on it.
    rawSql(db, "UPDATE dispositivo SET mac_autorizadas='11:22:33:44:55:66'");
    // A two-byte UTF-8 character. Repeated 1025 times it is 2050 bytes but only 1025 characters,
    // and it still gets the 2048 message, so the limit counts bytes.
    const QString e2 = QString::fromUtf8("\xC3\xA9");
    // In the "surrounding blanks do not count" case, 32769 blanks plus "x" make 32770 characters,
    // yet the JSON message comes back: blanks around the steps are trimmed before the length
    // check. "[" plus 32767 blanks plus "1]" is also 32770 characters, but has no surrounding
    // blanks, so it hits the 32768 limit.
    struct Case {
        const char* name;
        std::function<void(TClaveRec&)> shape;
        QString err;
    } cases[] = {
        {"blank title", [](TClaveRec& r) { r.Titulo = " \t"; }, "El título es obligatorio."},
        {"title before group",
         [](TClaveRec& r) {
             // Both the title and the group are wrong, and the title message wins.
             r.Titulo = "";
             r.GrupoId = 0;
         },
         "El título es obligatorio."},
        {"no group",
         [](TClaveRec& r) {
             // Group 0 together with a malformed MAC gives the group message.
             r.GrupoId = 0;
             r.BtMac = "bad";
         },
         "Debe indicar un grupo."},
        {"bad mac",
         [](TClaveRec& r) {
             // A MAC that is too short together with free text over the limit: the MAC message
             // comes first.
             r.BtMac = "AA:BB";
             r.TextoLibre = QString(3000, 'x');
         },
         "MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF)."},
        {"mac not whitelisted",
         [](TClaveRec& r) {
             // Hyphens and lower case are accepted and normalised, as the message quoting
             // AA:BB:CC:DD:EE:FF shows. That form is not in the whitelist, and the whitelist check
             // still runs before the free-text length check.
             r.BtMac = "aa-bb-cc-dd-ee-ff";
             r.TextoLibre = QString(3000, 'x');
         },
         FormatTR(
             QStringLiteral("El dongle preferente de la clave (%s) no está en la lista blanca de MACs "
                            "autorizadas del dispositivo.\r\nAñádalo a la lista o elija una MAC autorizada."),
             QStringLiteral("AA:BB:CC:DD:EE:FF"))},
        {"free text 2049", [](TClaveRec& r) { r.TextoLibre = QString(2049, 'x'); },
         FormatTR(QStringLiteral("El texto libre no puede superar %d caracteres."), 2048)},
        {"free text 1025 two-byte", [e2](TClaveRec& r) { r.TextoLibre = e2.repeated(1025); },
         FormatTR(QStringLiteral("El texto libre no puede superar %d caracteres."), 2048)},
        {"first script long, legacy short",
         [](TClaveRec& r) {
             // The legacy Script field is within limits but counts for nothing. The first list
             // script at 2049 characters fails, and its message beats the one for the nameless
             // attachment added below.
             r.Script = "corto";
             r.Scripts = {scr("d", QString(2049, 'a'))};
             r.Adjuntos = {adj("x", "")};
         },
         FormatTR(QStringLiteral("El script no puede superar %d caracteres."), 2048)},
        {"attachment too big",
         [](TClaveRec& r) { r.Adjuntos = {adj(QByteArray(C_CLAVE_ADJUNTO_MAX + 1, 'a'), "a")}; },
         FormatTR(QStringLiteral("El fichero adjunto no puede superar %d KB."), 1024)},
        {"attachment without bytes", [](TClaveRec& r) { r.Adjuntos = {adj("", "a.txt")}; },
         "Indique un fichero adjunto o borre el nombre registrado."},
        {"attachment without name", [](TClaveRec& r) { r.Adjuntos = {adj("abc", " ")}; },
         "Falta el nombre del fichero adjunto."},
        {"script without description", [](TClaveRec& r) { r.Scripts = {scr("", "{TAB}")}; },
         "Indique una descripción para el script."},
        {"script without text", [](TClaveRec& r) { r.Scripts = {scr("d", " ")}; },
         "Indique el contenido del script."},
        {"sequence without description", [](TClaveRec& r) { r.Secuencias = {sec(" ", "[]")}; },
         "Indique una descripción para la secuencia."},
        {"surrounding blanks do not count",
         [](TClaveRec& r) { r.Secuencias = {sec("d", QString(32769, ' ') + "x")}; },
         "El JSON de pasos de la secuencia no es válido."},
        {"sequence steps over limit",
         [](TClaveRec& r) { r.Secuencias = {sec("d", "[" + QString(32767, ' ') + "1]")}; },
         FormatTR(QStringLiteral("Los pasos de la secuencia no pueden superar %d caracteres."), 32768)},
        {"sequence empty", [](TClaveRec& r) { r.Secuencias = {sec("d", "[]")}; },
         "Indique al menos un paso en la secuencia."},
        {"sequence bad json", [](TClaveRec& r) { r.Secuencias = {sec("d", "[{\"type\":\"nope\"}]")}; },
         "El JSON de pasos de la secuencia no es válido."},
    };
    // Taken before the loop, so that the check after it proves no refused insert wrote the vault
    // file.
    const int writes = db.VaultFileWriteCount();
    for (const auto& c : cases) {
        TClaveRec r = entry("t");
        c.shape(r);
        // A copy taken before the call, so the checks after it can show the refused insert left
        // the caller's record as it was.
        const TClaveRec before = r;
        EXPECT_FALSE(db.InsertClave(r, err)) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_EQ(r.Script, before.Script) << c.name; // the caller's record is untouched
        EXPECT_EQ(r.Adjunto, before.Adjunto) << c.name;
        // A refused insert assigns no identifier and no row id.
        EXPECT_TRUE(r.KeepassUuid.isEmpty()) << c.name;
        EXPECT_EQ(r.Id, 0) << c.name;
    }
    // With every case refused, no table holds a row.
    EXPECT_EQ(rowsEverywhere(), 0);
    EXPECT_EQ(db.VaultFileWriteCount(), writes);

    // Once the vault is closed, each writer reports it, even for a record that would otherwise
    // pass (insert, update, and delete of id 1).
    db.CloseVault();
    TClaveRec r = entry("t");
    EXPECT_FALSE(db.InsertClave(r, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_FALSE(db.UpdateClave(r, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_FALSE(db.DeleteClave(1, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
}

TEST_F(ClavesTest, LimitsAreInclusiveAndCountUtf8Bytes) {
    const QString e3 = QString::fromUtf8("\xE2\x82\xAC");
    TClaveRec r = entry("límites");
    r.TextoLibre = QString(2045, 'x') + e3; // exactly 2048 bytes
    // 682 three-byte characters are 2046 bytes; with "xx" the script is exactly 2048 bytes, which
    // is accepted.
    r.Scripts = {scr("d", e3.repeated(682) + "xx")};
    // Exactly C_CLAVE_ADJUNTO_MAX bytes pass. One byte more was refused in the previous test.
    r.Adjuntos = {adj(QByteArray(C_CLAVE_ADJUNTO_MAX, 'a'), "grande.bin")};
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
    TClaveRec back;
    ASSERT_TRUE(db.GetClave(r.Id, back, err)) << s(err);
    EXPECT_EQ(back.TextoLibre, r.TextoLibre);
    EXPECT_EQ(back.Adjuntos.at(0).Datos.size(), C_CLAVE_ADJUNTO_MAX);
}

TEST_F(ClavesTest, InsertStampsIdentifiersTimesAndMirrorsAndStoresChildren) {
    TClaveRec r = entry("  Con blancos  ");
    r.CreatedAt = 946684800000LL; // an old creation time is replaced
    // This is replaced too: after the insert UpdatedAt equals the new CreatedAt.
    r.UpdatedAt = 1;
    r.BtMac = "aa-bb-cc-dd-ee-ff"; // empty whitelist: any dongle
    r.Script = "se ignora";        // the list rules the legacy field
    // The middle attachment has neither bytes nor a name, so it is skipped. The third attachment's
    // name and identifier carry blanks that the stored row drops.
    r.Adjuntos = {adj("uno", "uno.txt"), adj("", ""), adj("tres", "  tres.txt ")};
    r.Adjuntos[2].KeepassUuid = "  kp-3  ";
    // An attachment keeps its own creation time. It is stored in seconds (1700000000000 ms becomes
    // 1700000000), while the third attachment, which has none, gets the entry's time.
    r.Adjuntos[0].CreatedAt = 1700000000000LL;
    r.Scripts = {scr("  primero ", "{USER}{TAB}", true), scr("segundo", "{PASS}")};
    r.Secuencias = {sec("s", R"([{"type":"send_user"}])")};
    // Stored as the integer 20301231 (year, month, day), not as milliseconds.
    r.FechaCaducidad = UtcDayToUnixMs(2030, 12, 31);
    // before and after bracket the call, so the stamped CreatedAt must fall between them.
    const qint64 before = NowUnixMs();
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
    const qint64 after = NowUnixMs();

    EXPECT_GT(r.Id, 0);
    EXPECT_GE(r.CreatedAt, before);
    EXPECT_LE(r.CreatedAt, after);
    EXPECT_EQ(r.CreatedAt, r.UpdatedAt);
    EXPECT_TRUE(isUuid(r.KeepassUuid)) << s(r.KeepassUuid);
    // The legacy fields in the record are refilled from the first item of each list: the first
    // attachment's bytes and name, and the first script's text and step-by-step flag (true in
    // scr's third argument).
    EXPECT_EQ(r.Adjunto, "uno");
    EXPECT_EQ(r.AdjuntoNombre, "uno.txt");
    EXPECT_EQ(r.Script, "{USER}{TAB}");
    EXPECT_TRUE(r.ScriptPasoAPaso);

    const QString id = QString::number(r.Id);
    EXPECT_EQ(text(db, "SELECT titulo FROM claves WHERE id=" + id), "  Con blancos  "); // not trimmed
    // The columns hold seconds. The record's milliseconds divided by 1000 must match, so both
    // times share one stamp.
    EXPECT_EQ(scalar(db, "SELECT created_at FROM claves WHERE id=" + id), r.CreatedAt / 1000);
    EXPECT_EQ(scalar(db, "SELECT updated_at FROM claves WHERE id=" + id), r.CreatedAt / 1000);
    EXPECT_EQ(scalar(db, "SELECT fecha_caducidad FROM claves WHERE id=" + id), 20301231);
    // The hyphenated lower-case MAC is stored upper-case with colons.
    EXPECT_EQ(text(db, "SELECT bt_mac FROM claves WHERE id=" + id), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(text(db, "SELECT script FROM claves WHERE id=" + id), "{USER}{TAB}");
    EXPECT_EQ(text(db, "SELECT adjunto FROM claves WHERE id=" + id), "uno");
    // With no icon set, the column is SQL NULL, not an empty blob.
    EXPECT_EQ(text(db, "SELECT typeof(icono) FROM claves WHERE id=" + id), "null");
    EXPECT_EQ(text(db, "SELECT keepass_uuid FROM claves WHERE id=" + id), r.KeepassUuid);

    // The skipped attachment leaves its position free; names are trimmed, identifiers made.
    TSqlQuery q(db.Conn(),
                "SELECT orden, nombre, keepass_uuid, created_at FROM clave_adjuntos ORDER BY orden");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.int64(0), 0);
    EXPECT_EQ(q.text(1), "uno.txt");
    EXPECT_TRUE(isUuid(q.text(2)));
    // The first attachment's own time, 1700000000000 ms, stored as seconds.
    EXPECT_EQ(q.int64(3), 1700000000);
    ASSERT_TRUE(q.next());
    // Position 2, not 1: the skipped attachment still used up position 1.
    EXPECT_EQ(q.int64(0), 2);
    EXPECT_EQ(q.text(1), "tres.txt");
    EXPECT_EQ(q.text(2), "kp-3");
    // The third attachment had no time of its own, so it takes the entry's creation time.
    EXPECT_EQ(q.int64(3), r.CreatedAt / 1000);
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(r.Adjuntos[0].KeepassUuid.isEmpty()); // the new identifier goes to the row only
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM clave_scripts"), 2);
    // The script description is trimmed, unlike the entry title.
    EXPECT_EQ(text(db, "SELECT descripcion FROM clave_scripts WHERE orden=0"), "primero");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM clave_secuencias"), 1);
    // One history row per insert.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM historial_claves WHERE clave_id=" + id), 1);

    // A given identifier is stored trimmed.
    TClaveRec k = entry("k");
    // An identifier that is not in UUID form is kept as given, trimmed only. It is not replaced
    // with a new one.
    k.KeepassUuid = "  ABC==  ";
    ASSERT_TRUE(db.InsertClave(k, err));
    EXPECT_EQ(k.KeepassUuid, "ABC==");
    EXPECT_EQ(text(db, "SELECT keepass_uuid FROM claves WHERE id=" + QString::number(k.Id)), "ABC==");
}

TEST_F(ClavesTest, LegacyScriptWithoutListIsNotStored) {
    TClaveRec r = entry("legacy");
    r.Script = "{TAB}";
    r.ScriptPasoAPaso = true;
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
    // With no script list there is nothing to mirror, so the legacy column is stored empty and the
    // flag 0, whatever the record held.
    EXPECT_EQ(text(db, "SELECT script FROM claves"), "");
    EXPECT_EQ(scalar(db, "SELECT script_paso_a_paso FROM claves"), 0);
    EXPECT_EQ(count("clave_scripts"), 0);
    // The record is brought in line with what was stored.
    EXPECT_TRUE(r.Script.isEmpty());
}

TEST_F(ClavesTest, ChildrenAreSynthesisedFromLegacyColumns) {
    // A row written as an older file would have it: legacy attachment and script columns, with no
    // child rows.
    rawSql(
        db,
        QString("INSERT INTO claves (grupo_id, titulo, adjunto, adjunto_nombre, script, script_paso_a_paso, "
                "created_at) VALUES (%1, 'vieja', x'414243', 'viejo.bin', '{ENTER}', 1, 1700000000)")
            .arg(root));
    const qint64 id = scalar(db, "SELECT id FROM claves");
    TClaveRec a, b;
    ASSERT_TRUE(db.GetClave(id, a, err)) << s(err);
    // GetClave turns the legacy columns into one list item each. The attachment gets position 0,
    // its time in milliseconds (1700000000 s × 1000) and a fresh identifier.
    ASSERT_EQ(a.Adjuntos.size(), 1u);
    EXPECT_EQ(a.Adjuntos[0].Datos, "ABC");
    EXPECT_EQ(a.Adjuntos[0].Nombre, "viejo.bin");
    EXPECT_EQ(a.Adjuntos[0].ClaveId, id);
    EXPECT_EQ(a.Adjuntos[0].Orden, 0);
    EXPECT_EQ(a.Adjuntos[0].CreatedAt, 1700000000000LL);
    EXPECT_TRUE(isUuid(a.Adjuntos[0].KeepassUuid));
    ASSERT_EQ(a.Scripts.size(), 1u);
    // A synthesised script always gets the fixed description "Script".
    EXPECT_EQ(a.Scripts[0].Descripcion, "Script");
    EXPECT_EQ(a.Scripts[0].Script, "{ENTER}");
    EXPECT_TRUE(a.Scripts[0].PasoAPaso);
    EXPECT_TRUE(a.Secuencias.empty());
    ASSERT_TRUE(db.GetClave(id, b, err));
    EXPECT_NE(a.Adjuntos[0].KeepassUuid, b.Adjuntos[0].KeepassUuid); // made anew on every load

    // Stored list rows win over the legacy columns, which are mirrored from their first item.
    rawSql(db, QString("INSERT INTO clave_adjuntos (clave_id, keepass_uuid, nombre, datos, orden) VALUES "
                       "(%1, 'u2', 'b.bin', x'4242', 5), (%1, 'u1', 'a.bin', x'4141', 2)")
                   .arg(id));
    // Once real rows exist they replace the synthesised item. Rows at positions 5 and 2 come back
    // ordered 2, 5, with the gap kept, and the legacy fields are refilled from the row at position
    // 2.
    ASSERT_TRUE(db.GetClave(id, a, err));
    ASSERT_EQ(a.Adjuntos.size(), 2u);
    EXPECT_EQ(a.Adjuntos[0].KeepassUuid, "u1"); // ORDER BY orden, with gaps
    EXPECT_EQ(a.Adjuntos[0].Orden, 2);
    EXPECT_EQ(a.Adjuntos[1].Orden, 5);
    EXPECT_EQ(a.Adjunto, "AA");
    EXPECT_EQ(a.AdjuntoNombre, "a.bin");
}

TEST_F(ClavesTest, ReadersOrderSearchAndFind) {
    TGrupoRec g = NewGrupoRec();
    g.Titulo = "Sub";
    g.IdPadre = root;
    ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
    // The titles contain the LIKE wildcards % and _ and a backslash. The searches below prove
    // these are matched literally, since "_" would otherwise also match "axb".
    const char* titles[] = {"beta", "Alfa", "100% real", "a_b", R"(c:\ruta)", "100 por cien", "axb"};
    for (const char* t : titles) {
        TClaveRec r = entry(t);
        ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
    }
    TClaveRec sub = entry("zeta");
    sub.GrupoId = g.Id;
    sub.Usuario = "USUARIO.Especial";
    ASSERT_TRUE(db.InsertClave(sub, err));

    TClaveList list;
    ASSERT_TRUE(db.LoadClaves(list, err));
    // Seven titles in root plus "zeta" in the subgroup: LoadClaves reads across every group.
    ASSERT_EQ(list.size(), 8u);
    // "100 por cien" sorts before "100% real" because a space sorts before "%". "a_b" sorts before
    // "Alfa" because "_" sorts before "l" when letter case is ignored.
    EXPECT_EQ(list.front().Titulo, "100 por cien");
    EXPECT_EQ(list[2].Titulo, "a_b");
    EXPECT_EQ(list[3].Titulo, "Alfa"); // case-insensitive order
    EXPECT_EQ(list.back().Titulo, "zeta");

    ASSERT_TRUE(db.LoadClavesByGrupo(g.Id, list, err));
    ASSERT_EQ(list.size(), 1u);
    // Group 0 is refused, and the list is cleared instead of keeping the previous result.
    EXPECT_FALSE(db.LoadClavesByGrupo(0, list, err));
    EXPECT_EQ(err, "Grupo no válido.");
    EXPECT_TRUE(list.empty());

    struct Search {
        const char* q;
        std::vector<QString> hits;
    } searches[] = {
        {"%", {"100% real"}},
        {"_", {"a_b"}},
        {"\\", {R"(c:\ruta)"}},
        {"  ALFA ", {"Alfa"}},
        {"especial", {"zeta"}}, // the user name counts too, in any letter case
        {"100", {"100 por cien", "100% real"}},
    };
    // Each search must return exactly these titles in this order. Search text is trimmed and
    // matched without regard to case, against the title or the user name.
    for (const auto& c : searches) {
        ASSERT_TRUE(db.SearchClaves(c.q, list, err)) << c.q;
        std::vector<QString> got;
        for (const auto& r : list)
            got.push_back(r.Titulo);
        EXPECT_EQ(got, c.hits) << c.q;
    }
    // Filled beforehand so the check below can show that a refused search clears the list.
    list.resize(2);
    EXPECT_FALSE(db.SearchClaves("  ", list, err));
    EXPECT_EQ(err, "Indique un texto de búsqueda.");
    EXPECT_TRUE(list.empty());

    TClaveRec found;
    EXPECT_FALSE(db.GetClave(999999, found, err));
    EXPECT_EQ(err, "Clave no encontrada.");
    // The identifier is trimmed before the look-up.
    ASSERT_TRUE(db.FindClaveByKeepassUuid("  " + sub.KeepassUuid + " ", found, err)) << s(err);
    EXPECT_EQ(found.Id, sub.Id);
    // Not found is false with an empty message and a reset record, which a caller can tell apart
    // from an error.
    EXPECT_FALSE(db.FindClaveByKeepassUuid("no-existe", found, err));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(found.Id, 0);
    // The look-up by identifier has its index.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name='idx_claves_keepass_uuid'"), 1);

    db.CloseVault();
    err = "stale";
    // A blank identifier is turned away before the open-vault check, and the stale message is
    // cleared.
    EXPECT_FALSE(db.FindClaveByKeepassUuid("   ", found, err));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FALSE(db.FindClaveByKeepassUuid("x", found, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    // Given one element beforehand, so clearing on failure is visible.
    list.resize(1);
    EXPECT_FALSE(db.LoadClaves(list, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_TRUE(list.empty());
}

TEST_F(ClavesTest, TreeRowsAreTheListReadersRowsAndOrder) {
    // Titles that differ only in letter case or not at all (then the identifier orders), accents,
    // an expiry, and groups in two levels.
    TGrupoRec a = NewGrupoRec(), b = NewGrupoRec();
    // Groups named "banco" and "Banco", one inside the other, test ordering by case alone across
    // two levels.
    a.Titulo = "banco";
    a.IdPadre = root;
    ASSERT_TRUE(db.InsertGrupo(a, err)) << s(err);
    b.Titulo = "Banco";
    b.IdPadre = a.Id;
    ASSERT_TRUE(db.InsertGrupo(b, err)) << s(err);
    // "alfa" appears twice, so those two are ordered by identifier. "Alfa" differs from them only
    // in letter case, and two titles start with accented capitals.
    const char* titles[] = {"beta", "Alfa", "alfa", "Ñu", "alfa", "Éter", "zeta"};
    int i = 0;
    for (const char* t : titles) {
        TClaveRec r = entry(QString::fromUtf8(t));
        // i % 3 spreads the entries over three groups in turn: 0, 3 and 6 go to root, 1 and 4 to
        // a, 2 and 5 to b.
        r.GrupoId = (i % 3 == 0) ? root : (i % 3 == 1 ? a.Id : b.Id);
        // Odd entries get a user name (usuario1, usuario3, usuario5); even ones keep it empty.
        r.Usuario = i % 2 ? QStringLiteral("usuario%1").arg(i) : QString();
        // Only entry 2, the first "alfa", gets an expiry date.
        if (i == 2) r.FechaCaducidad = UtcDayToUnixMs(2031, 2, 28);
        // Each full record carries an attachment, which the slimmer row readers do not load.
        r.Adjuntos.push_back(adj("datos", "f.txt"));
        ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
        ++i;
    }
    // An expiry stored by another program as text.
    rawSql(db, "UPDATE claves SET fecha_caducidad='20300105' WHERE titulo='zeta'");

    TClaveList full;
    TClaveRowList rows;
    ASSERT_TRUE(db.LoadClaves(full, err));
    ASSERT_TRUE(db.LoadClaveRows(rows, err)) << s(err);
    ASSERT_EQ(rows.size(), full.size());
    // Comparing index by index checks that both readers return the same order as well as the same
    // fields.
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].Id, full[k].Id) << k;
        EXPECT_EQ(rows[k].GrupoId, full[k].GrupoId) << k;
        EXPECT_EQ(rows[k].Titulo, full[k].Titulo) << k;
        EXPECT_EQ(rows[k].Usuario, full[k].Usuario) << k;
        EXPECT_EQ(rows[k].FechaCaducidad, full[k].FechaCaducidad) << k;
    }
    const auto zeta =
        std::find_if(full.begin(), full.end(), [](const TClaveRec& r) { return r.Titulo == "zeta"; });
    ASSERT_NE(zeta, full.end());
    // The text '20300105' is read as 2030-01-05, the same as an integer date.
    EXPECT_EQ(zeta->FechaCaducidad, UtcDayToUnixMs(2030, 1, 5));

    TGrupoList grupos;
    TGrupoRowList grupoRows;
    ASSERT_TRUE(db.LoadAllGrupos(grupos, err));
    ASSERT_TRUE(db.LoadGrupoRows(grupoRows, err)) << s(err);
    ASSERT_EQ(grupoRows.size(), grupos.size());
    for (size_t k = 0; k < grupoRows.size(); ++k) {
        EXPECT_EQ(grupoRows[k].Id, grupos[k].Id) << k;
        EXPECT_EQ(grupoRows[k].IdPadre, grupos[k].IdPadre) << k;
        EXPECT_EQ(grupoRows[k].Titulo, grupos[k].Titulo) << k;
    }

    // The row readers also clear their lists when the vault is closed.
    db.CloseVault();
    EXPECT_FALSE(db.LoadClaveRows(rows, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(db.LoadGrupoRows(grupoRows, err));
    EXPECT_TRUE(grupoRows.empty());
}

TEST_F(ClavesTest, NewEntriesWriteTheirListsWithoutDeletingFirst) {
    // Every statement the connection starts.
    struct Log {
        QStringList sql;
        // SQLite's SQLITE_TRACE_STMT callback: the third argument is the statement, and
        // sqlite3_sql gives its SQL text.
        static int on(unsigned, void* self, void* stmt, void*) {
            static_cast<Log*>(self)->sql << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
        }
    } log;
    // Case-sensitive filter for any statement whose text contains DELETE.
    const auto deletions = [&] { return log.sql.filter(QStringLiteral("DELETE")); };
    const auto withLists = [&](const QString& t) {
        TClaveRec r = entry(t);
        r.Adjuntos.push_back(adj("datos", "f.txt"));
        r.Scripts.push_back(scr("Entrar", "{USER}{ENTER}"));
        return r;
    };
    TClaveList batch{withLists("uno"), withLists("dos"), withLists("tres")};
    // Tracing starts only after the batch is built, so it records just the inserts.
    sqlite3_trace_v2(db.Conn().handle(), SQLITE_TRACE_STMT, &Log::on, &log);
    ASSERT_TRUE(db.InsertClaves(batch, err)) << s(err);
    TClaveRec one = withLists("cuatro");
    ASSERT_TRUE(db.InsertClave(one, err)) << s(err);
    // Neither the batch insert nor the single insert ran any DELETE.
    EXPECT_EQ(deletions(), QStringList());
    for (const TClaveRec& r : {batch[0], batch[2], one}) {
        TClaveRec back;
        ASSERT_TRUE(db.GetClave(r.Id, back, err));
        ASSERT_EQ(back.Adjuntos.size(), 1u) << s(r.Titulo);
        ASSERT_EQ(back.Scripts.size(), 1u) << s(r.Titulo);
        EXPECT_EQ(back.Scripts[0].Script, "{USER}{ENTER}");
    }

    // A damaged file whose list rows point at the next identifier: the new entry does not inherit
    // them.
    const qint64 next = scalar(db, "SELECT seq FROM sqlite_sequence WHERE name='claves'") + 1;
    rawSql(db, QStringLiteral("INSERT INTO clave_scripts (clave_id, descripcion, notas, script, paso_a_paso, "
                              "orden, created_at) VALUES (%1, 'ajeno', '', 'x', 0, 0, 0)")
                   .arg(next));
    TClaveRec fresh = withLists("cinco");
    ASSERT_TRUE(db.InsertClave(fresh, err)) << s(err);
    ASSERT_EQ(fresh.Id, next);
    TClaveRec back;
    ASSERT_TRUE(db.GetClave(fresh.Id, back, err));
    // Only the new entry's own script comes back, not the planted "ajeno" row.
    ASSERT_EQ(back.Scripts.size(), 1u);
    EXPECT_EQ(back.Scripts[0].Descripcion, "Entrar");

    // An update still replaces the lists.
    log.sql.clear();
    back.Scripts.clear();
    ASSERT_TRUE(db.UpdateClave(back, err)) << s(err);
    EXPECT_FALSE(deletions().isEmpty());
    // Tracing is removed because the callback holds the address of log, a local that goes away
    // when the test ends.
    sqlite3_trace_v2(db.Conn().handle(), 0, nullptr, nullptr);
}

TEST_F(ClavesTest, WhitelistRuleOnThePreferredDongle) {
    // Addresses written without separators, and lists separated by semicolons, are both
    // understood.
    rawSql(db, "UPDATE dispositivo SET mac_autorizadas='aabbccddeeff; 11:22:33:44:55:66'");
    TClaveRec r = entry("dongle");
    r.BtMac = "11-22-33-44-55-66";
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
    EXPECT_EQ(text(db, "SELECT bt_mac FROM claves"), "11:22:33:44:55:66");
    r.BtMac = "11:22:33:44:55:67";
    // 55:67 is not on the list: the update is refused, the message names the address, and the
    // stored MAC is unchanged.
    EXPECT_FALSE(db.UpdateClave(r, err));
    EXPECT_TRUE(err.contains("11:22:33:44:55:67")) << s(err);
    EXPECT_EQ(text(db, "SELECT bt_mac FROM claves"), "11:22:33:44:55:66");
    r.BtMac.clear(); // no preferred dongle is always allowed
    EXPECT_TRUE(db.UpdateClave(r, err)) << s(err);

    // A whitelist without any valid address allows every dongle.
    rawSql(db, "UPDATE dispositivo SET mac_autorizadas='nada, 12:34'");
    r.BtMac = "AA:BB:CC:DD:EE:01";
    EXPECT_TRUE(db.UpdateClave(r, err)) << s(err);

    // With no device row at all, even an update that passed before is refused.
    rawSql(db, "DELETE FROM dispositivo");
    EXPECT_FALSE(db.UpdateClave(r, err));
    EXPECT_EQ(err, "Falta fila de dispositivo.");
}

TEST_F(ClavesTest, UpdateKeepsCreationReplacesChildrenAndRefusesUnknownIds) {
    TClaveRec r = entry("orig");
    r.Adjuntos = {adj("a", "a.txt"), adj("b", "b.txt")};
    r.Scripts = {scr("d", "x")};
    r.Secuencias = {sec("s", R"([{"type":"pause"}])")};
    ASSERT_TRUE(db.InsertClave(r, err));
    const QString id = QString::number(r.Id);
    // Set directly in seconds so the check below shows the update leaves creation alone.
    rawSql(db, "UPDATE claves SET created_at=1000000000 WHERE id=" + id);

    TClaveRec back;
    ASSERT_TRUE(db.GetClave(r.Id, back, err));
    back.Titulo = "nuevo";
    back.GrupoId = 77; // a group that does not exist is accepted
    // Dropping the first attachment moves the legacy mirror to "b.txt".
    back.Adjuntos.erase(back.Adjuntos.begin());
    back.Scripts.clear();
    // A blank identifier makes the update assign a new UUID.
    back.KeepassUuid = " ";
    ASSERT_TRUE(db.UpdateClave(back, err)) << s(err);
    EXPECT_TRUE(isUuid(back.KeepassUuid));
    EXPECT_EQ(scalar(db, "SELECT created_at FROM claves WHERE id=" + id), 1000000000);
    EXPECT_EQ(scalar(db, "SELECT grupo_id FROM claves WHERE id=" + id), 77);
    EXPECT_EQ(text(db, "SELECT adjunto_nombre FROM claves WHERE id=" + id), "b.txt");
    EXPECT_EQ(count("clave_adjuntos"), 1);
    EXPECT_EQ(count("clave_scripts"), 0);
    EXPECT_EQ(text(db, "SELECT script FROM claves WHERE id=" + id), "");
    EXPECT_EQ(count("clave_secuencias"), 1);
    // One history row from the insert and one from the update.
    EXPECT_EQ(count("historial_claves"), 2);

    // An id that names no entry would leave orphan children and history behind: refused.
    const qint64 rows = rowsEverywhere();
    TClaveRec ghost = entry("fantasma");
    ghost.Id = 424242;
    ghost.Scripts = {scr("d", "x")};
    EXPECT_FALSE(db.UpdateClave(ghost, err));
    EXPECT_EQ(err, "Clave no encontrada.");
    EXPECT_EQ(rowsEverywhere(), rows);
    // A refused update does not stamp the record.
    EXPECT_EQ(ghost.UpdatedAt, 0);
}

TEST_F(ClavesTest, FailureMidwayLeavesNoPartialRowsAndTheRecordUnchanged) {
    TClaveRec first = entry("primera");
    ASSERT_TRUE(db.InsertClave(first, err));
    const qint64 rows = rowsEverywhere();
    const int writes = db.VaultFileWriteCount();
    // Sequences are written last among the children: make that statement fail.
    rawSql(db, "CREATE TRIGGER no_sec BEFORE INSERT ON clave_secuencias BEGIN SELECT RAISE(ABORT, 'sin "
               "secuencias'); "
               "END");
    TClaveRec r = entry("falla");
    r.Adjuntos = {adj("a", "a.txt")};
    r.Scripts = {scr("d", "x")};
    r.Secuencias = {sec("s", R"([{"type":"pause"}])")};
    const TClaveRec before = r;
    EXPECT_FALSE(db.InsertClave(r, err));
    EXPECT_TRUE(err.contains("sin secuencias")) << s(err);
    EXPECT_EQ(rowsEverywhere(), rows);
    // The record has no id, times, identifier or mirrored fields: nothing from the failed attempt
    // is left in it.
    EXPECT_EQ(r.Id, 0);
    EXPECT_EQ(r.CreatedAt, 0);
    EXPECT_TRUE(r.KeepassUuid.isEmpty());
    EXPECT_TRUE(r.Adjunto.isEmpty());
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1); // only the trigger's own operation

    // Giving the existing entry a sequence makes its update hit the same trigger. The stored title
    // and UpdatedAt stay as they were.
    first.Secuencias = r.Secuencias;
    first.Titulo = "cambiada";
    const qint64 updatedBefore = first.UpdatedAt;
    EXPECT_FALSE(db.UpdateClave(first, err));
    EXPECT_EQ(text(db, "SELECT titulo FROM claves WHERE id=" + QString::number(first.Id)), "primera");
    EXPECT_EQ(first.UpdatedAt, updatedBefore);
    EXPECT_EQ(rowsEverywhere(), rows);

    // A failed file write after a complete write fails the whole insert: no rows stay behind and the
    // record is unchanged, so a retry adds the entry once.
    rawSql(db, "DROP TRIGGER no_sec");
    const qint64 rowsBeforeSave = rowsEverywhere();
    // The statements now succeed but the vault file write fails.
    zmtest::FailWrites(true);
    TClaveRec saved = entry("guardado fallido");
    saved.Secuencias = first.Secuencias;
    EXPECT_FALSE(db.InsertClave(saved, err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(saved.Id, 0);
    EXPECT_EQ(saved.CreatedAt, 0);
    EXPECT_EQ(rowsEverywhere(), rowsBeforeSave);
    zmtest::FailWrites(false);
    // After the failure the record can be reused as it is, and one retry stores exactly one entry.
    ASSERT_TRUE(db.InsertClave(saved, err)) << s(err);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves WHERE titulo='guardado fallido'"), 1);
}

TEST_F(ClavesTest, DeleteRemovesHistoryAndChildrenAndSaves) {
    TClaveRec keep = entry("queda");
    keep.Scripts = {scr("d", "x")};
    ASSERT_TRUE(db.InsertClave(keep, err));
    TClaveRec r = entry("se va");
    r.Adjuntos = {adj("a", "a.txt")};
    r.Scripts = {scr("d", "x")};
    r.Secuencias = {sec("s", R"([{"type":"pause"}])")};
    ASSERT_TRUE(db.InsertClave(r, err));
    // The update adds a second history row for r, so the delete must remove both.
    ASSERT_TRUE(db.UpdateClave(r, err));
    int pulses = 0;
    // The lambda captures the local pulses; it is reset at the end of the test so no later call
    // reaches a dead variable.
    db.SetOnBusyPulse([&] { ++pulses; });
    const int writes = db.VaultFileWriteCount();
    ASSERT_TRUE(db.DeleteClave(r.Id, err)) << s(err);
    // One file write per delete.
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_GT(pulses, 0);
    EXPECT_EQ(count("claves"), 1);
    EXPECT_EQ(count("clave_adjuntos"), 0);
    // The other entry's script and its single history row remain.
    EXPECT_EQ(count("clave_scripts"), 1);
    EXPECT_EQ(count("clave_secuencias"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM historial_claves WHERE clave_id=" + QString::number(r.Id)), 0);
    EXPECT_EQ(count("historial_claves"), 1);
    // An unknown id deletes nothing and still saves.
    ASSERT_TRUE(db.DeleteClave(987654, err));
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 2);
    db.SetOnBusyPulse({});
}

TEST_F(ClavesTest, ChildListOperationsOnTheirOwn) {
    TClaveRec r = entry("hijos");
    ASSERT_TRUE(db.InsertClave(r, err));
    // The first script has neither description nor text and is skipped, but uses position 0, so
    // the two stored scripts get positions 1 and 2. A script with text but no description is
    // stored through this call.
    TScriptArray scripts = {scr("", ""), scr(" d ", "x"), scr("", "solo texto")};
    // RunOp runs the replacement as one operation and returns its result and message.
    ASSERT_TRUE(db.RunOp(err, [&](QString& e) { return db.ReplaceScriptsForClave(r.Id, scripts, e); }));
    TScriptArray back;
    ASSERT_TRUE(db.LoadScriptsForClave(r.Id, back, err));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Orden, 1);
    EXPECT_EQ(back[0].Descripcion, "d");
    EXPECT_EQ(back[1].Orden, 2);
    // The blank sequence is skipped. The one with a description but no steps is stored, at
    // position 1.
    TSecuenciaArray seqs = {sec(" ", " "), sec("x", "")};
    ASSERT_TRUE(db.RunOp(err, [&](QString& e) { return db.ReplaceSecuenciasForClave(r.Id, seqs, e); }));
    TSecuenciaArray sback;
    ASSERT_TRUE(db.LoadSecuenciasForClave(r.Id, sback, err));
    ASSERT_EQ(sback.size(), 1u);
    EXPECT_EQ(sback[0].Orden, 1);
    // A database not yet upgraded: missing child tables read as empty and are not written.
    rawSql(db, "DROP TABLE clave_adjuntos");
    TAdjuntoArray adjs = {adj("a", "a")};
    ASSERT_TRUE(db.RunOp(err, [&](QString& e) { return db.ReplaceAdjuntosForClave(r.Id, adjs, e); }));
    // Reading a missing table clears adjs instead of failing.
    ASSERT_TRUE(db.LoadAdjuntosForClave(r.Id, adjs, err));
    EXPECT_TRUE(adjs.empty());
    TClaveRec g;
    // A full load still succeeds without the attachments table.
    ASSERT_TRUE(db.GetClave(r.Id, g, err)) << s(err);
    db.CloseVault();
    EXPECT_FALSE(db.LoadScriptsForClave(r.Id, back, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_TRUE(back.empty());
    // Called directly, outside RunOp, the replacement also reports the closed vault.
    EXPECT_FALSE(db.ReplaceScriptsForClave(r.Id, scripts, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
}

// The writers read the whitelist once and again only after the device row changed, however it
// changed: through the vault, by raw SQL, or undone by a rolled-back operation.
TEST_F(ClavesTest, WhitelistChangesReachTheNextWrite) {
    auto insertWithDongle = [&](const char* mac) {
        TClaveRec r = entry("con dongle");
        r.BtMac = QString::fromLatin1(mac);
        return db.InsertClave(r, err);
    };
    EXPECT_TRUE(insertWithDongle("AA:BB:CC:DD:EE:01")) << s(err); // empty list: any dongle
    TDispositivoRec dev;
    ASSERT_TRUE(db.LoadDispositivo(dev, err));
    dev.MacAutorizadas = "AA:BB:CC:DD:EE:01";
    // A change saved through the vault is seen by the next insert.
    ASSERT_TRUE(db.SaveDispositivo(dev, err)) << s(err);
    EXPECT_FALSE(insertWithDongle("AA:BB:CC:DD:EE:02"));
    EXPECT_TRUE(insertWithDongle("AA:BB:CC:DD:EE:01")) << s(err);

    // A change made by raw SQL is seen too.
    rawSql(db, "UPDATE dispositivo SET mac_autorizadas='AA:BB:CC:DD:EE:02'");
    EXPECT_TRUE(insertWithDongle("AA:BB:CC:DD:EE:02")) << s(err);
    EXPECT_FALSE(insertWithDongle("AA:BB:CC:DD:EE:01"));

    // A change inside an operation that fails is rolled back, and so is what was read meanwhile.
    EXPECT_FALSE(db.RunOp(err, [&](QString& e) {
        // Inside the operation the list is changed and read. The insert made within it accepts
        // EE:03.
        TSqlQuery q(db.Conn(), "UPDATE dispositivo SET mac_autorizadas='AA:BB:CC:DD:EE:03'");
        q.exec();
        EXPECT_TRUE(insertWithDongle("AA:BB:CC:DD:EE:03")) << s(err);
        // Returning false with a message makes the operation fail, and its changes are rolled
        // back.
        e = "fallo";
        return false;
    }));
    // After the rollback EE:03 is refused again, so the list read inside the operation was
    // discarded, and EE:02 is allowed once more.
    EXPECT_FALSE(insertWithDongle("AA:BB:CC:DD:EE:03"));
    EXPECT_TRUE(insertWithDongle("AA:BB:CC:DD:EE:02")) << s(err);
}
