// Device record and pairing state: PIN rules, the three pairing states, identifier rules and the
// dongle whitelist check, on a real vault file; the pairing payload is opened by the phone's side.
#include "vault/udatabase.h"

#include "base/uconfig.h"
#include "phone_side.h"
#include "vault/ucrypto_payload.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The password that creates the vault in SetUp and reopens it in the tests.
const QString kPw = QStringLiteral("clave-de-prueba");

// Each test gets a fresh temporary folder holding a newly created vault whose identifier is
// "vault-id-0001"; later checks compare the stored Uuid and the payload's vaultId against that
// identifier.
class Dispositivo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString err;
        ASSERT_TRUE(db.CreateVault(path(), kPw, QStringLiteral("vault-id-0001"), err)) << err.toStdString();
    }
    QString path() const { return dir.filePath(QStringLiteral("v.zandordb")); }
    // Uses EXPECT rather than ASSERT because it returns a value. If loading fails, the test is
    // marked failed and the record comes back default-built.
    TDispositivoRec load() {
        TDispositivoRec rec;
        QString err;
        EXPECT_TRUE(db.LoadDispositivo(rec, err)) << err.toStdString();
        return rec;
    }
    // Members are destroyed in reverse order, so db goes before the temporary folder is removed.
    QTemporaryDir dir;
    TVaultDB db;
};

// A PIN of 5, 7 or 0 characters gets the length message. A 6-character PIN with a letter or an
// inner space gets the digits message.
TEST_F(Dispositivo, PinRulesAndValidityClamp) {
    QString qr, err;
    const struct {
        const char* pin;
        const char* message;
    } refused[] = {{"12345", "El PIN debe tener exactamente 6 dígitos."},
                   {"1234567", "El PIN debe tener exactamente 6 dígitos."},
                   {"", "El PIN debe tener exactamente 6 dígitos."},
                   {"12a456", "El PIN solo puede contener dígitos."},
                   {"12 456", "El PIN solo puede contener dígitos."}};
    for (const auto& c : refused) {
        EXPECT_FALSE(db.ConfigurePairing(QString::fromUtf8(c.pin), 60, qr, err));
        EXPECT_EQ(err, QString::fromUtf8(c.message)) << c.pin;
        EXPECT_TRUE(qr.isEmpty());
    }
    // A refused PIN stores no link secret.
    EXPECT_TRUE(load().LinkSecret.isEmpty());

    // 0 minutes stores and uses 1; the payload opens with the trimmed PIN.
    ASSERT_TRUE(db.ConfigurePairing(QStringLiteral("  654321 "), 0, qr, err)) << err.toStdString();
    // 0 minutes is stored as 1, which is why exp minus issuedAt below comes to 60 seconds.
    EXPECT_EQ(LoadPairValidityMinutes(), 1);
    // Opens the QR payload with the PIN the way the phone does. The plaintext is a series of
    // key=value fields separated by '|'.
    const zmtest::PhoneResult phone = zmtest::runPhoneSide({"pair", qr, "654321"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    QMap<QString, QString> fields;
    // The eq > 0 check skips pieces with no '=' or an empty key.
    for (const QByteArray& f : phone.plaintext.split('|')) {
        const int eq = f.indexOf('=');
        if (eq > 0) fields.insert(QString::fromUtf8(f.left(eq)), QString::fromUtf8(f.mid(eq + 1)));
    }
    EXPECT_EQ(phone.plaintext.split('|').size(), 7); // no identity strings: ends after the expiry
    EXPECT_EQ(fields.value("vaultId"), "vault-id-0001");
    // issuedAt is in seconds, so it is compared to NowMs divided by 1000 with a 60-second
    // tolerance.
    EXPECT_NEAR(fields.value("issuedAt").toLongLong(), TVaultDB::NowMs() / 1000, 60);
    EXPECT_EQ(fields.value("exp").toLongLong() - fields.value("issuedAt").toLongLong(), 60);
    // The payload carries the stored secret as uppercase hex.
    EXPECT_EQ(fields.value("linkSecret"), QString::fromLatin1(load().LinkSecret.toHex().toUpper()));

    // Revoking comes first because configuring again while paired is refused.
    ASSERT_TRUE(db.RevokePairing(err));
    // 20000 minutes is clamped to 10080, which is 7 × 24 × 60.
    ASSERT_TRUE(db.ConfigurePairing(QStringLiteral("654321"), 20000, qr, err));
    EXPECT_EQ(LoadPairValidityMinutes(), 10080);
}

TEST_F(Dispositivo, PairingMovesThroughItsStates) {
    QString qr, err;
    QByteArray secret;
    QString vaultId;
    // Unpaired.
    EXPECT_FALSE(db.GetLinkSecret(secret, vaultId, err));
    EXPECT_EQ(err, "Dispositivo no emparejado. Configure el emparejamiento primero.");
    EXPECT_FALSE(db.SetPairingConfirmed(true, err));
    EXPECT_EQ(err, "Configure primero el vínculo (QR + PIN) antes de confirmar.");
    EXPECT_TRUE(db.SetPairingConfirmed(false, err)) << err.toStdString();

    // Paired, unconfirmed.
    ASSERT_TRUE(db.ConfigurePairing(QStringLiteral("111222"), 60, qr, err)) << err.toStdString();
    EXPECT_TRUE(qr.startsWith(QLatin1String(C_PAIR_PREFIX)));
    TDispositivoRec rec = load();
    // A new pairing stores a 32-byte link secret and a 16-byte salt, and starts unconfirmed with a
    // zero timestamp.
    EXPECT_EQ(rec.LinkSecret.size(), 32);
    EXPECT_EQ(rec.PairSalt.size(), 16);
    EXPECT_FALSE(rec.PairConfirmed);
    EXPECT_EQ(rec.PairConfirmedAt, 0);
    ASSERT_TRUE(db.GetLinkSecret(secret, vaultId, err));
    EXPECT_EQ(secret, rec.LinkSecret);
    EXPECT_EQ(vaultId, "vault-id-0001");
    const QByteArray firstSecret = secret;

    // Paired, confirmed; the state survives closing and reopening the vault file.
    ASSERT_TRUE(db.SetPairingConfirmed(true, err)) << err.toStdString();
    // Closing and reopening shows the confirmation and its timestamp were written to the file, not
    // only kept in memory.
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << err.toStdString();
    rec = load();
    EXPECT_TRUE(rec.PairConfirmed);
    EXPECT_GT(rec.PairConfirmedAt, 0);
    EXPECT_EQ(rec.LinkSecret, firstSecret);

    // Clearing the confirmation keeps the pairing.
    ASSERT_TRUE(db.SetPairingConfirmed(false, err));
    rec = load();
    EXPECT_FALSE(rec.PairConfirmed);
    EXPECT_EQ(rec.PairConfirmedAt, 0);
    EXPECT_EQ(rec.LinkSecret, firstSecret);

    // Pairing again while paired is refused: the phone's secret, the confirmation and the stored
    // default validity stay.
    ASSERT_TRUE(db.SetPairingConfirmed(true, err));
    // The write counter shows that the refused second pairing saves nothing.
    const int writes = db.VaultFileWriteCount();
    EXPECT_FALSE(db.ConfigurePairing(QStringLiteral("333444"), 30, qr, err));
    EXPECT_EQ(err, "Si ya existe vínculo, no se permite un segundo PAIR sin revocar antes.");
    EXPECT_TRUE(qr.isEmpty());
    EXPECT_EQ(db.VaultFileWriteCount(), writes);
    // Still 60 from the first pairing, not the refused 30.
    EXPECT_EQ(LoadPairValidityMinutes(), 60);
    rec = load();
    EXPECT_EQ(rec.LinkSecret, firstSecret);
    EXPECT_TRUE(rec.PairConfirmed);

    // Revoked: back to unpaired.
    ASSERT_TRUE(db.SetPairingConfirmed(true, err));
    ASSERT_TRUE(db.RevokePairing(err)) << err.toStdString();
    rec = load();
    EXPECT_TRUE(rec.LinkSecret.isEmpty());
    EXPECT_TRUE(rec.PairSalt.isEmpty());
    EXPECT_FALSE(rec.PairConfirmed);
    EXPECT_EQ(rec.PairConfirmedAt, 0);
    EXPECT_FALSE(db.GetLinkSecret(secret, vaultId, err));
    EXPECT_EQ(err, "Dispositivo no emparejado. Configure el emparejamiento primero.");
    EXPECT_TRUE(secret.isEmpty());
    // Revoking an unpaired vault succeeds.
    EXPECT_TRUE(db.RevokePairing(err)) << err.toStdString();
    // Once revoked, a new pairing makes a new secret.
    ASSERT_TRUE(db.ConfigurePairing(QStringLiteral("333444"), 60, qr, err)) << err.toStdString();
    rec = load();
    EXPECT_EQ(rec.LinkSecret.size(), 32);
    EXPECT_NE(rec.LinkSecret, firstSecret);
    EXPECT_FALSE(rec.PairConfirmed);
}

TEST_F(Dispositivo, VaultIdentifierRules) {
    QString qr, err;
    // The identifier is trimmed before it is checked. "1234567" is 7 bytes and too short.
    EXPECT_FALSE(db.UpdateDispositivoUuid(QStringLiteral("   "), err));
    EXPECT_EQ(err, "El UUID no puede estar vacío.");
    EXPECT_FALSE(db.UpdateDispositivoUuid(QStringLiteral(" 1234567 "), err));
    EXPECT_EQ(err, "El UUID es demasiado corto.");
    // The length counts UTF-8 bytes: six characters, two of them two bytes long, are enough.
    ASSERT_TRUE(db.UpdateDispositivoUuid(QString::fromUtf8(" ñandú7 "), err)) << err.toStdString();
    EXPECT_EQ(load().Uuid, QString::fromUtf8("ñandú7"));
    // Restoring the creation identifier lets the next call test a value that only differs by
    // surrounding spaces.
    ASSERT_TRUE(db.UpdateDispositivoUuid(QStringLiteral("vault-id-0001"), err)) << err.toStdString();

    const int writes = db.VaultFileWriteCount();
    // After trimming, the value equals the stored one, so the counter stays put.
    EXPECT_TRUE(db.UpdateDispositivoUuid(QStringLiteral(" vault-id-0001 "), err)) << err.toStdString();
    EXPECT_EQ(db.VaultFileWriteCount(), writes); // unchanged: no save

    ASSERT_TRUE(db.UpdateDispositivoUuid(QStringLiteral(" otra caja 8"), err)) << err.toStdString();
    EXPECT_EQ(load().Uuid, "otra caja 8");
    EXPECT_GT(db.VaultFileWriteCount(), writes);

    // While paired, the identifier cannot change. After revoking it can.
    ASSERT_TRUE(db.ConfigurePairing(QStringLiteral("123456"), 60, qr, err));
    EXPECT_FALSE(db.UpdateDispositivoUuid(QStringLiteral("tercera-id"), err));
    EXPECT_EQ(
        err,
        "No se puede cambiar el UUID mientras el dispositivo está emparejado. Revocue el vínculo primero.");
    EXPECT_EQ(load().Uuid, "otra caja 8");
    ASSERT_TRUE(db.RevokePairing(err));
    EXPECT_TRUE(db.UpdateDispositivoUuid(QStringLiteral("tercera-id"), err)) << err.toStdString();
}

TEST_F(Dispositivo, SaveChecksWhitelistAgainstEveryEntry) {
    QString err;
    qint64 root = 0;
    // Three entries: one without a MAC and two with different MACs. The whitelist is checked
    // against each entry's MAC.
    ASSERT_TRUE(db.EnsureRootGrupo(root, err));
    for (const auto& [titulo, mac] : {std::pair{"Sin dongle", ""}, std::pair{"Portátil", "AA:BB:CC:DD:EE:01"},
                                      std::pair{"Sobremesa", "AA:BB:CC:DD:EE:02"}}) {
        TClaveRec c = NewClaveRec();
        c.GrupoId = root;
        c.Titulo = QString::fromUtf8(titulo);
        c.Clave = "x";
        c.BtMac = mac;
        ASSERT_TRUE(db.InsertClave(c, err)) << err.toStdString();
    }

    TDispositivoRec rec = load();
    rec.Nombre = QStringLiteral(" Móvil ");
    rec.Usuario = QStringLiteral("Ana");
    rec.Notas = QStringLiteral("notas");
    rec.PairNotas = QStringLiteral("pn");
    rec.PermiteEdicion = false;
    rec.PermiteBackup = true;
    rec.PermiteAnadirClaves = false;
    // The lowercase form of Portátil's MAC does not cause an error, and neither does the entry
    // without a MAC. Only Sobremesa, whose MAC is missing from the list, is named.
    rec.MacAutorizadas = QStringLiteral("aa:bb:cc:dd:ee:01");
    EXPECT_FALSE(db.SaveDispositivo(rec, err));
    EXPECT_TRUE(err.startsWith(QString::fromUtf8("Clave «Sobremesa»: "))) << err.toStdString();
    // A refused save leaves the whole stored record unchanged, not only the whitelist.
    TDispositivoRec stored = load();
    EXPECT_EQ(stored.Nombre, "");
    EXPECT_EQ(stored.MacAutorizadas, "");

    // Lines separated by CRLF and a hyphen-separated MAC both count as listed.
    rec.MacAutorizadas = QStringLiteral("AA:BB:CC:DD:EE:01\r\nAA-BB-CC-DD-EE-02");
    ASSERT_TRUE(db.SaveDispositivo(rec, err)) << err.toStdString();
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    stored = load();
    EXPECT_EQ(stored.Nombre, QStringLiteral(" Móvil ")); // not trimmed
    EXPECT_EQ(stored.Usuario, "Ana");
    EXPECT_EQ(stored.Notas, "notas");
    EXPECT_EQ(stored.PairNotas, "pn");
    EXPECT_FALSE(stored.PermiteEdicion);
    EXPECT_TRUE(stored.PermiteBackup);
    EXPECT_FALSE(stored.PermiteAnadirClaves);
    // The whitelist is stored exactly as given, without normalising separators or case.
    EXPECT_EQ(stored.MacAutorizadas, rec.MacAutorizadas);
    EXPECT_EQ(stored.Uuid, "vault-id-0001");

    // An empty whitelist is always accepted.
    stored.MacAutorizadas.clear();
    EXPECT_TRUE(db.SaveDispositivo(stored, err)) << err.toStdString();
}

// With no vault open, each device operation fails with the same message.
TEST(DispositivoClosed, EveryOperationNeedsAnOpenVault) {
    TVaultDB db;
    TDispositivoRec rec;
    QString err, qr, id;
    QByteArray secret;
    const QString msg = QStringLiteral("No hay base de datos abierta.");
    EXPECT_FALSE(db.SaveDispositivo(rec, err));
    EXPECT_EQ(err, msg);
    EXPECT_FALSE(db.UpdateDispositivoUuid(QStringLiteral("12345678"), err));
    EXPECT_EQ(err, msg);
    EXPECT_FALSE(db.GetLinkSecret(secret, id, err));
    EXPECT_EQ(err, msg);
    EXPECT_FALSE(db.ConfigurePairing(QStringLiteral("123456"), 60, qr, err));
    EXPECT_EQ(err, msg);
    EXPECT_FALSE(db.RevokePairing(err));
    EXPECT_EQ(err, msg);
    EXPECT_FALSE(db.SetPairingConfirmed(false, err));
    EXPECT_EQ(err, msg);
}

} // namespace

namespace {

// A device row the reader cannot read (its table gone from a damaged file) is a message, not an
// exception that would reach the window's event loop.
TEST_F(Dispositivo, UnreadableDeviceRowIsAMessage) {
    // Removing the table makes reading the device row fail inside the database layer.
    db.Conn().exec(QStringLiteral("DROP TABLE dispositivo"));
    TDispositivoRec rec;
    rec.Nombre = QStringLiteral("stale");
    QString err;
    bool ok = true;
    // Loading must report failure through its return value and message rather than by throwing.
    EXPECT_NO_THROW(ok = db.LoadDispositivo(rec, err));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(err.isEmpty());
    // The caller's record is cleared even on failure, so stale values set beforehand do not
    // survive.
    EXPECT_TRUE(rec.Nombre.isEmpty());
}

} // namespace
