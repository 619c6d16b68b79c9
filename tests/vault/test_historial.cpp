// Key history: the snapshot JSON byte for byte, its string writer, and the order of reading.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

#include "vault/udatabase.h"
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

// Checks the key-history snapshot. fullEntry fills every field of an entry with quotes,
// backslashes, control characters and multi-byte text, and the golden test compares
// ClaveToSnapshotJson's output byte for byte before parsing it back. JsonEscUtf8 and JsonEsc are
// checked one escape at a time. The HistorialTest fixture creates a vault with a root group, and
// its test shows that each insert and update appends a snapshot, which LoadHistorialClave returns
// newest first. Dates in snapshots use local time, which ScopedTz sets.
TClaveRec fullEntry() {
    TClaveRec r = NewClaveRec();
    r.Id = 7;
    r.GrupoId = 42;
    r.Icono = "icono no incluido";
    r.Titulo = QString::fromUtf8("T\xC3\xAD\"tu\nlo");
    r.Usuario = "usuario\\dominio";
    r.Clave = QString::fromUtf8("p@ss/w\xC3\xB3rd");
    r.ClaveOtp = "JBSWY3DPEHPK3PXP";
    r.OtpDesc = "Emisor:cuenta";
    r.Url = "https://ejemplo.es/a?b=1&c=2";
    r.EnviarEnter = true;
    r.EnviarTab = false;
    r.PinUsoClave = "1234";
    r.FechaCaducidad = UtcDayToUnixMs(2030, 12, 31);
    r.Notas = QString::fromUtf8("l\xC3\xADnea1\tcol\r\nfin\b\f");
    r.TextoLibre = QString::fromUtf8("ctl\x01\x1F\x7F\xE2\x82\xAC\xF0\x9F\x94\x91");
    r.Script = "{USER}{TAB}{PASS}";
    r.ScriptPasoAPaso = true;
    r.RequiereBiometria = true;
    r.OcultarClave = false;
    r.KeyboardLayout = "0000040A";
    r.CreatedAt = 1700000000000LL;
    r.UpdatedAt = QDateTime(QDate(2030, 6, 15), QTime(22, 30, 5), QTimeZone::utc()).toMSecsSinceEpoch();
    r.BtMac = "aa-bb-cc-dd-ee-ff";
    r.Favorito = true;
    r.Desactivada = true;
    r.Adjunto = QByteArray(1500, 'z');
    r.AdjuntoNombre = "doc.pdf";
    r.KeepassUuid = "no incluido";
    return r;
}

} // namespace

TEST(Historial, GoldenSnapshotOfAnEntryWithEveryField) {
    // UTC0 makes local time UTC, so updated_at shows 22:30:05 as stored.
    ScopedTz tz("UTC0");
    const QByteArray expected =
        QByteArray(R"({"titulo":"T)") + "\xC3\xAD" +
        R"(\"tu\nlo","usuario":"usuario\\dominio","clave":"p@ss/w)" + "\xC3\xB3" +
        R"(rd","clave_otp":"JBSWY3DPEHPK3PXP","otp_desc":"Emisor:cuenta","url":"https://ejemplo.es/a?b=1&c=2",)"
        R"("enviar_enter":1,"enviar_tab":0,"pin_uso_clave":"1234","fecha_caducidad":"31/12/2030","notas":"l)" +
        "\xC3\xAD" + R"(nea1\tcol\r\nfin\b\f","texto_libre":"ctl\u0001\u001F)" +
        "\x7F\xE2\x82\xAC\xF0\x9F\x94\x91" +
        R"(","script":"{USER}{TAB}{PASS}","script_paso_a_paso":1,"requiere_biometria":1,"ocultar_clave":0,)"
        R"("keyboard_layout":"0000040A","bt_mac":"aa-bb-cc-dd-ee-ff","desactivada":1,"adjunto_nombre":"doc.pdf",)"
        R"("adjunto_bytes":1500,"grupo_id":42,"updated_at":"15/06/2030 22:30:05"})";
    const TClaveRec r = fullEntry();
    const QString snap = ClaveToSnapshotJson(r);
    EXPECT_EQ(snap.toUtf8(), expected);

    // It is JSON that any reader gets the original values back from.
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(snap.toUtf8(), &pe);
    ASSERT_EQ(pe.error, QJsonParseError::NoError) << s(pe.errorString());
    const QJsonObject o = doc.object();
    // 23 keys, one for each field written above.
    EXPECT_EQ(o.size(), 23);
    EXPECT_EQ(o["titulo"].toString(), r.Titulo);
    EXPECT_EQ(o["usuario"].toString(), r.Usuario);
    EXPECT_EQ(o["notas"].toString(), r.Notas);
    EXPECT_EQ(o["texto_libre"].toString(), r.TextoLibre);
    EXPECT_EQ(o["adjunto_bytes"].toInt(), 1500);

    // Local time: another zone shows another hour; no expiry and no time have their own texts.
    ScopedTz tokyo("JST-9");
    TClaveRec bare = NewClaveRec();
    const QJsonObject b = QJsonDocument::fromJson(ClaveToSnapshotJson(bare).toUtf8()).object();
    // A zero expiry gives an empty string, and a zero update time gives its own placeholder text.
    EXPECT_EQ(b["fecha_caducidad"].toString(), "");
    EXPECT_EQ(b["updated_at"].toString(), "(sin fecha)");
    EXPECT_EQ(QJsonDocument::fromJson(ClaveToSnapshotJson(r).toUtf8()).object()["updated_at"].toString(),
              "16/06/2030 07:30:05");
}

TEST(Historial, JsonEscTable) {
    struct Case {
        QByteArray in, out;
    } cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"/", R"("/")"},
        {QByteArray("\x00", 1), R"("\u0000")"},
        {"\x08\x09\x0A\x0B\x0C\x0D\x1F", R"("\b\t\n\u000B\f\r\u001F")"},
        {"\x7F", "\"\x7F\""},
        {"\xC3\xB1\xE2\x82\xAC", "\"\xC3\xB1\xE2\x82\xAC\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonEscUtf8(c.in), c.out) << c.in.toHex().constData();
    // The QString variant applies the same escapes and keeps non-ASCII characters as they are.
    EXPECT_EQ(JsonEsc(QString::fromUtf8("a\tb\xC3\xB1")), QString::fromUtf8("\"a\\tb\xC3\xB1\""));
}

class HistorialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), "clave-de-prueba", QString(), err)) << s(err);
        ASSERT_TRUE(db.EnsureRootGrupo(root, err));
    }
    void TearDown() override { db.CloseVault(); }
    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    qint64 root = 0;
};

// The attachment and the script are set in the lists, and the snapshot reads their mirrored single
// fields.
TEST_F(HistorialTest, EveryWriteAppendsTheStoredStateNewestFirst) {
    TClaveRec r = NewClaveRec();
    r.GrupoId = root;
    r.Titulo = "v1";
    TScriptRec sc = NewScriptRec();
    sc.Descripcion = "d";
    sc.Script = "{TAB}";
    r.Scripts = {sc};
    TAdjuntoRec a = NewAdjuntoRec();
    a.Datos = QByteArray(1500, 'x');
    a.Nombre = "f.bin";
    r.Adjuntos = {a};
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err);
    r.Titulo = "v2";
    ASSERT_TRUE(db.UpdateClave(r, err));
    r.Titulo = "v3";
    ASSERT_TRUE(db.UpdateClave(r, err));

    // Sized 2 beforehand to show that loading replaces the contents instead of appending.
    THistorialList list(2);
    ASSERT_TRUE(db.LoadHistorialClave(r.Id, list, err)) << s(err);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Titulo, "v3");
    EXPECT_EQ(list[1].Titulo, "v2");
    EXPECT_EQ(list[2].Titulo, "v1");
    // Newest first means descending history ids.
    EXPECT_GT(list[0].Id, list[1].Id);
    EXPECT_EQ(list[0].ClaveId, r.Id);
    // Each history row is stamped with the entry's UpdatedAt from that write.
    EXPECT_EQ(list[0].CreatedAt, r.UpdatedAt);
    // The snapshot holds what was stored: the mirrors and the update time.
    EXPECT_EQ(list[0].Snapshot, ClaveToSnapshotJson(r));
    const QJsonObject o = QJsonDocument::fromJson(list[2].Snapshot.toUtf8()).object();
    EXPECT_EQ(o["script"].toString(), "{TAB}");
    EXPECT_EQ(o["adjunto_nombre"].toString(), "f.bin");
    EXPECT_EQ(o["adjunto_bytes"].toInt(), 1500);
    // The snapshot's updated_at is the row's CreatedAt in FormatFechaHoraMs form.
    EXPECT_EQ(o["updated_at"].toString(), FormatFechaHoraMs(list[2].CreatedAt));

    // An unknown entry gives an empty list and success.
    ASSERT_TRUE(db.LoadHistorialClave(999, list, err));
    EXPECT_TRUE(list.empty());
    db.CloseVault();
    // Pre-filled so the check below shows that the failed load empties the list.
    list.resize(1);
    EXPECT_FALSE(db.LoadHistorialClave(r.Id, list, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_TRUE(list.empty());
}
