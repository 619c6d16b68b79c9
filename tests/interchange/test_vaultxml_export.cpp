// Vault XML export: the document byte for byte against a hand-written golden file, its digest, the
// plain and encrypted files, password rules, progress and atomic writes.
#include "test_vaultxml.h"

#include "common/failing_writes.h"
#include "vault/ucrypto.h"

#include <QFile>

using namespace vxtest;

namespace {

// Each test gets its own temporary folder with the vault and export paths inside it. db starts
// closed, so a test that never builds a vault runs against no open database.
class VaultXmlExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        vaultPath = dir.filePath(QStringLiteral("v.zandordb"));
        out = dir.filePath(QStringLiteral("export.zdmx.xml"));
    }
    void TearDown() override {
        // Write failures are switched off before the vault is closed, so a test that turned them
        // on cannot break the close or the tests that follow.
        zmtest::FailWrites(false);
        db.CloseVault();
    }
    QTemporaryDir dir;
    QString vaultPath, out, err;
    TVaultDB db;
};

// The plain export starts with this UTF-8 byte-order mark. BuildVaultXml and the decrypted
// container do not, which is why the golden file is compared after mid(3).
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

TEST_F(VaultXmlExport, PlainFileMatchesTheGoldenDocumentAndItsDigest) {
    buildSmallVault(db, vaultPath);
    ProgressLog log;
    // An empty password selects the plain file rather than a container.
    ASSERT_TRUE(ExportVaultXml(db, out, QString(), err, log.proc())) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());
    const QByteArray file = readAll(out);
    const QByteArray golden = readAll(fx("vaultxml/golden_plain.zdmx.xml"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(file, golden);
    if (file != golden) { // show the first differing line
        // The split is on LF only, so each compared line keeps its CR. Lines past the end of the
        // shorter file are not compared, so a file that is only longer shows just the EXPECT_EQ
        // failure.
        const QList<QByteArray> a = file.split('\n'), b = golden.split('\n');
        for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                ADD_FAILURE() << "line " << i + 1 << ": got [" << a[i].toStdString() << "] want ["
                              << b[i].toStdString() << "]";
                break;
            }
    }
    // The digest covers exactly the bytes between the head and the root end tag.
    ASSERT_TRUE(file.startsWith(kBom));
    // The mark is dropped first so that payloadOf and digestOf see the same bytes the digest was
    // computed over.
    const QByteArray doc = file.mid(3);
    const QByteArray payload = payloadOf(doc);
    EXPECT_TRUE(payload.startsWith("<dispositivo>\r\n"));
    EXPECT_TRUE(payload.endsWith("\r\n</claves>"));
    EXPECT_EQ(digestOf(doc), botanSha256Hex(payload));

    // A total of -1 marks a step without a count. For this vault the 7 is three groups, two
    // entries, the digest step and the closing step, and the write step then starts again at 0/-1.
    EXPECT_EQ(log.items, QStringList({
                             QStringLiteral("0/-1 Cargando datos de la base…"),
                             QStringLiteral("0/7 Preparando exportación…"),
                             QStringLiteral("1/7 Exportando grupo 1/3…"),
                             QStringLiteral("2/7 Exportando grupo 2/3…"),
                             QStringLiteral("3/7 Exportando grupo 3/3…"),
                             QStringLiteral("4/7 Exportando clave 1/2…"),
                             QStringLiteral("5/7 Exportando clave 2/2…"),
                             QStringLiteral("6/7 Calculando integridad (SHA-256)…"),
                             QStringLiteral("7/7 Datos preparados."),
                             QStringLiteral("0/-1 Escribiendo fichero XML…"),
                         }));
    // BuildVaultXml gives the same document as text.
    EXPECT_EQ(BuildVaultXml(db, err).toUtf8(), golden.mid(3));
    // Every secret is in the clear in this file: a new one is readable by its owner only.
    EXPECT_EQ(QFile::permissions(out) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(VaultXmlExport, EncryptedFileIsAZdrxContainerOfTheDocument) {
    buildSmallVault(db, vaultPath);
    // Blanks and control characters around the password do not count.
    const QString pw = QStringLiteral("clave-exportación");
    // The password is wrapped in a space and tab in front and CR LF behind, and the decryption
    // below uses the bare password.
    ASSERT_TRUE(ExportVaultXml(db, out, QStringLiteral(" \t") + pw + QStringLiteral("\r\n"), err))
        << err.toStdString();
    const QByteArray file = readAll(out);
    ASSERT_TRUE(file.startsWith("ZDRX"));
    const QByteArray golden = readAll(fx("vaultxml/golden_plain.zdmx.xml")).mid(3);
    QByteArray plain;
    QString magic;
    // Opening with the bare password proves the surrounding blanks and controls were dropped
    // before sealing.
    ASSERT_TRUE(DecryptFileToBytes(out, pw, plain, &magic));
    EXPECT_EQ(magic, QStringLiteral("ZDRX"));
    EXPECT_EQ(plain, golden); // no byte-order mark inside
    // The independent check needs python3 with its cryptography package. When that is absent the
    // test is skipped, but the in-process checks above have already run.
    if (!pythonCryptoAvailable()) GTEST_SKIP() << "python3-cryptography missing: independent check skipped";
    EXPECT_EQ(pythonOpen(out, pw, dir.filePath(QStringLiteral("py.xml"))), golden);
}

TEST_F(VaultXmlExport, PasswordRules) {
    buildSmallVault(db, vaultPath);
    struct Case {
        QString password;
        bool ok;
        bool encrypted;
    };
    // The length rule is measured in UTF-8 bytes after trimming. Trimmed "ñ1234" is 2 + 4 = 6
    // bytes and passes, while "12345" is 5 bytes and fails. A value that trims to nothing, whether
    // blanks or controls, means no password, so a plain file is written.
    const Case cases[] = {
        {QStringLiteral("12345"), false, false},
        {QStringLiteral("  ñ1234 "), true, true}, // 6 bytes in UTF-8 although 5 characters
        {QStringLiteral("      "), true, false},  // only blanks: no password
        {QStringLiteral("\x01\x02\x03"), true, false},
        {QStringLiteral("123456"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        // The output is removed first so that the existence check after a refusal cannot see an
        // earlier case's file.
        QFile::remove(out);
        ProgressLog log;
        const bool ok = ExportVaultXml(db, out, c.password, err, log.proc());
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(err, QStringLiteral("La clave de cifrado debe tener al menos 6 caracteres."));
            EXPECT_FALSE(QFile::exists(out));
            // The check comes after the document was built.
            ASSERT_FALSE(log.items.isEmpty());
            // The last progress step is the end of the build, so the refusal comes after the
            // document is prepared and before the write step is reported.
            EXPECT_EQ(log.items.last(), QStringLiteral("7/7 Datos preparados."));
            continue;
        }
        const QByteArray file = readAll(out);
        // A success starts with exactly one of these: the container magic when encrypted, the
        // byte-order mark when plain.
        EXPECT_EQ(file.startsWith("ZDRX"), c.encrypted);
        EXPECT_EQ(file.startsWith(kBom), !c.encrypted);
    }
}

TEST_F(VaultXmlExport, RootOnlyVault) {
    // CreateVault alone yields only the root group, so the payload holds one group with id 1, no
    // parent element and an empty entries block.
    ASSERT_TRUE(db.CreateVault(vaultPath, kVaultPw, kUuid, err)) << err.toStdString();
    const QByteArray doc = BuildVaultXml(db, err).toUtf8();
    ASSERT_FALSE(doc.isEmpty()) << err.toStdString();
    const QByteArray payload = payloadOf(doc);
    EXPECT_TRUE(
        payload.contains("<grupos>\r\n<grupo>\r\n<id>1</id>\r\n<titulo>Raíz</titulo>\r\n<notas></notas>\r\n"
                         "<createdAt>"));
    EXPECT_FALSE(payload.contains("idPadre"));
    EXPECT_TRUE(payload.endsWith("</grupos>\r\n<claves>\r\n</claves>"));
    EXPECT_EQ(digestOf(doc), botanSha256Hex(payload));
    // The line break after the root end tag lies outside the payload, so it is not covered by the
    // digest.
    EXPECT_TRUE(doc.endsWith("</claves>\r\n</zandormanager-vault>\r\n"));
}

TEST_F(VaultXmlExport, ClosedVaultWritesNothing) {
    ProgressLog log;
    // db was never opened here, and both the file path and the text path report the same error.
    EXPECT_FALSE(ExportVaultXml(db, out, QString(), err, log.proc()));
    EXPECT_EQ(err, QStringLiteral("No hay base de datos abierta."));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(BuildVaultXml(db, err).isEmpty());
    EXPECT_EQ(err, QStringLiteral("No hay base de datos abierta."));
}

TEST_F(VaultXmlExport, FailedWriteKeepsThePreviousFile) {
    buildSmallVault(db, vaultPath);
    // A previous file is seeded and then must survive failed writes, first for a plain export and
    // then for an encrypted one.
    writeAll(out, QByteArrayLiteral("copia anterior"));
    zmtest::FailWrites(true);
    for (const QString& pw : {QString(), QStringLiteral("clave-larga")}) {
        EXPECT_FALSE(ExportVaultXml(db, out, pw, err));
        EXPECT_FALSE(err.isEmpty());
        EXPECT_EQ(readAll(out), QByteArrayLiteral("copia anterior"));
    }
    zmtest::FailWrites(false);
    // A folder that does not exist gives the file error's text.
    EXPECT_FALSE(ExportVaultXml(db, dir.filePath(QStringLiteral("no/existe.xml")), QString(), err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(VaultXmlHelpers, EscapingTagsAndTrimming) {
    // Only the five XML specials are escaped. CR, LF, other control characters and non-ASCII
    // letters pass through unchanged.
    EXPECT_EQ(XmlEsc(QStringLiteral("a&b<c>d\"e'f\r\n\x01ñ")),
              QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&apos;f\r\n\x01ñ"));
    EXPECT_EQ(Tag(QStringLiteral("t"), QString()), QStringLiteral("<t></t>"));
    // Tab and line breaks stay text; any other control character (and U+FFFE/U+FFFF) turns the whole
    // value into Base64.
    EXPECT_EQ(Tag(QStringLiteral("t"), QStringLiteral("a\t\r\nb&")), QStringLiteral("<t>a\t\r\nb&amp;</t>"));
    // A NUL turns the whole value into Base64 instead of escaped text.
    EXPECT_EQ(Tag(QStringLiteral("t"), QString(QChar(0))), QStringLiteral("<t encoding=\"base64\">AA==</t>"));
    // The four-character result holds two bytes, so the '<' was encoded raw rather than as its
    // escape.
    EXPECT_EQ(Tag(QStringLiteral("t"), QStringLiteral("<\x0b")),
              QStringLiteral("<t encoding=\"base64\">PAs=</t>"));
    EXPECT_TRUE(XmlNeedsBase64(QString(QChar(0xFFFF))));
    // DEL, ñ and the euro sign stay text, so the Base64 switch is limited to C0 controls and the
    // two noncharacters.
    EXPECT_FALSE(XmlNeedsBase64(QStringLiteral("\x7f ñ \u20ac")));
    // Empty bytes give a self-closing element, while an empty Tag value gives an open and close
    // pair.
    EXPECT_EQ(TagB64(QStringLiteral("icono"), QByteArray()), QStringLiteral("<icono/>"));
    EXPECT_EQ(TagB64(QStringLiteral("b"), QByteArray("\xff\xfe\xfd\xfc", 4)),
              QStringLiteral("<b>//79/A==</b>"));
    EXPECT_EQ(BoolXml(true), QStringLiteral("1"));
    // Blanks, tabs, CR and LF are trimmed at both ends only, and the inner CR LF is kept.
    EXPECT_EQ(TrimXmlPayload(QByteArrayLiteral(" \t\r\n<a>\r\n</a>\n\r \t")),
              QByteArrayLiteral("<a>\r\n</a>"));
    // Spaces and control characters are trimmed at both ends, and the inner space is kept.
    EXPECT_EQ(TrimBlanksAndControls(QStringLiteral("\x01 a b\x1f\t")), QStringLiteral("a b"));
}

} // namespace
