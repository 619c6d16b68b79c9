// KeePass databases made by keepassxc-cli and pykeepass (tests/fixtures/kdbx/make_fixtures.py)
// open with the right key and give the expected entries; the wrong key gives the message.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <pugixml.hpp>

#include "common/testutil.h"
#include "interchange/ukdbx.h"
#include "interchange/ukdbxcrypto.h"

namespace {

const QString kPw = QStringLiteral("clave-prueba");
// The one message the reader gives for a wrong password, a wrong key file or a tampered header.
const QString kWrongKey = QString::fromUtf8("Contraseña incorrecta o fichero dañado.");

// The fixture folder as this executable was built with it.
QString fx(const char* name) {
    return QStringLiteral(ZM_FIXTURES "/kdbx/") + QLatin1String(name);
}

// A per-entry view for comparison: string fields by key, attachment bytes by name, and the string
// fields of each history version.
struct KdbxEntry {
    QMap<QString, QString> strings;
    QMap<QString, QByteArray> attachments;
    QList<QMap<QString, QString>> history;
};

// Maps each String child's Key to its Value; if a key repeats, the last value wins.
QMap<QString, QString> readStrings(const pugi::xml_node& entry) {
    QMap<QString, QString> m;
    for (auto s : entry.children("String"))
        m[QString::fromUtf8(s.child_value("Key"))] = QString::fromUtf8(s.child_value("Value"));
    return m;
}

// Entries by title, with attachments resolved from the inner pool (4.x) or Meta/Binaries (3.1).
QMap<QString, KdbxEntry> readEntries(const QByteArray& xml, const TKdbxBinaryPool& pool) {
    pugi::xml_document doc;
    // Uses EXPECT because an ASSERT needs a void function; a failed load leaves an empty document,
    // so the lookups below find nothing and the entry checks fail.
    EXPECT_TRUE(doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())));
    QMap<QString, QByteArray> metaBinaries;
    // Meta/Binaries are collected first by ID, decoded from base64, and unpacked when Compressed
    // is True in any letter case.
    for (auto b : doc.child("KeePassFile").child("Meta").child("Binaries").children("Binary")) {
        QByteArray data = QByteArray::fromBase64(b.text().get());
        if (QString::fromUtf8(b.attribute("Compressed").value()).compare("True", Qt::CaseInsensitive) == 0) {
            QByteArray plain;
            EXPECT_TRUE(TryGunzipBytes(data, plain, C_KDBX_MAX_BINARY));
            data = plain;
        }
        metaBinaries[QString::fromUtf8(b.attribute("ID").value())] = data;
    }
    // Pool binaries are named by their position as decimal strings ("0", "1", …), so an entry's
    // Ref can match them directly.
    const TKdbxNamedBinaryArray named = KdbxBinaryPoolToNamed(pool);
    QMap<QString, KdbxEntry> out;
    // The XPath leaves out entries that sit under History, so only current entries are keyed here;
    // their history is read separately below.
    for (auto xn : doc.select_nodes("//Entry[not(ancestor::History)]")) {
        const pugi::xml_node e = xn.node();
        KdbxEntry k;
        k.strings = readStrings(e);
        for (auto b : e.children("Binary")) {
            const QString ref = QString::fromUtf8(b.child("Value").attribute("Ref").value());
            QByteArray data = metaBinaries.value(ref);
            // A pool binary with the same ID replaces the Meta one, so a 4.x file resolves its
            // refs through the pool.
            for (const TKdbxNamedBinary& nb : named)
                if (nb.Id == ref) data = nb.Data;
            k.attachments[QString::fromUtf8(b.child_value("Key"))] = data;
        }
        for (auto h : e.child("History").children("Entry"))
            k.history.append(readStrings(h));
        // Keyed by Title; if two entries share a title, the later one replaces the earlier.
        out[k.strings.value("Title")] = k;
    }
    return out;
}

// One fixture file with the credentials that open it. major (3 or 4) predicts whether the inner
// binary pool gets filled.
struct FixtureCase {
    const char* file;
    const char* password; // nullptr: none typed
    const char* keyFile;  // nullptr: no key file
    int major;
};

class KdbxFixtureFiles : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(KdbxFixtureFiles, OpensWithRightKeyAndRefusesWrongOne) {
    const FixtureCase c = GetParam();
    const QString pw = c.password ? QString::fromUtf8(c.password) : QString();
    const QString keyFile = c.keyFile ? fx(c.keyFile) : QString();
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    QStringList phases;
    // Both start at -1, so the checks below fail if the progress callback is never called.
    int lastCur = -1, lastTotal = -1;
    ASSERT_TRUE(KdbxOpenFile(fx(c.file), pw, keyFile, xml, pool, err,
                             [&](const QString& p, int cur, int total) {
                                 // Adds a phase only when it differs from the previous call, so
                                 // phases lists the order in which the phases began.
                                 if (phases.isEmpty() || phases.last() != p) phases << p;
                                 lastCur = cur;
                                 lastTotal = total;
                             }))
        << qPrintable(err);
    EXPECT_TRUE(err.isEmpty());
    // The phases must start and end with the opening phase and pass through KDF and decryption;
    // the final call must report 1 of 1.
    EXPECT_EQ(phases.first(), QString::fromUtf8("Abriendo KDBX…"));
    EXPECT_TRUE(phases.contains("KDF"));
    EXPECT_TRUE(phases.contains(QString::fromUtf8("Descifrando…")));
    EXPECT_EQ(phases.last(), QString::fromUtf8("Abriendo KDBX…"));
    EXPECT_EQ(lastCur, 1);
    EXPECT_EQ(lastTotal, 1);
    // Only 4.x files fill the inner pool; 3.1 attachments come from Meta/Binaries instead.
    EXPECT_EQ(pool.isEmpty(), c.major == 3);
    // No value is left protected.
    EXPECT_FALSE(xml.contains("Protected=\"True\""));

    const QMap<QString, KdbxEntry> entries = readEntries(xml, pool);
    ASSERT_TRUE(entries.contains("Correo"));
    ASSERT_TRUE(entries.contains("SSH prod"));
    const KdbxEntry& correo = entries["Correo"];
    EXPECT_EQ(correo.strings["UserName"], "ana@example.com");
    // The password holds XML special characters and a non-ASCII letter, which must come back as
    // plain text.
    EXPECT_EQ(correo.strings["Password"], QString::fromUtf8("s3cr<et&ñ"));
    EXPECT_EQ(correo.strings["PIN"], "4321");
    EXPECT_EQ(correo.attachments.value("nota.txt"), QByteArray("Hello attachment\n"));
    const KdbxEntry& ssh = entries["SSH prod"];
    EXPECT_EQ(ssh.strings["UserName"], "root");
    EXPECT_EQ(ssh.strings["Password"], "p'\"w>2");
    EXPECT_EQ(ssh.strings["Clave API"], "abc123");
    EXPECT_EQ(ssh.strings["Puerto"], "22");
    // id.bin holds each byte value from 0 to 255 once, so any byte that is altered or dropped on
    // the attachment path shows up.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(ssh.attachments.value("id.bin"), all);
    // Exactly one older version, and its password differs from the current one.
    ASSERT_EQ(ssh.history.size(), 1);
    EXPECT_EQ(ssh.history[0]["Password"], "old-pass");

    // A wrong password (with the right key file, if any) is refused with the one message.
    ASSERT_FALSE(KdbxOpenFile(fx(c.file), "no-es-esta", keyFile, xml, pool, err));
    EXPECT_EQ(err, kWrongKey);
    EXPECT_TRUE(xml.isEmpty());
    EXPECT_TRUE(pool.isEmpty());
}

// Every case runs through the test above; the cases with a nullptr password must open with the key
// file alone.
INSTANTIATE_TEST_SUITE_P(
    KeePassXCAndPyKeePass, KdbxFixtureFiles,
    ::testing::Values(FixtureCase{"kxc31_aes_pw.kdbx", "clave-prueba", nullptr, 3},
                      FixtureCase{"kxc31_keyx_only.kdbx", nullptr, "key_v2_only.keyx", 3},
                      FixtureCase{"kxc4_aeskdf_pw.kdbx", "clave-prueba", nullptr, 4},
                      FixtureCase{"kxc4_aeskdf_pw_keyx.kdbx", "clave-prueba", "key_v2.keyx", 4},
                      FixtureCase{"pk4_argon2d_aes_gzip_pw.kdbx", "clave-prueba", nullptr, 4},
                      FixtureCase{"pk4_argon2id_chacha_plain_pw.kdbx", "clave-prueba", nullptr, 4},
                      FixtureCase{"pk4_argon2d_chacha_gzip_pw_keybin.kdbx", "clave-prueba", "key_bin32.key",
                                  4},
                      FixtureCase{"pk4_argon2id_aes_plain_keyhex_only.kdbx", nullptr, "key_hex64.key", 4},
                      FixtureCase{"pk4_aeskdf_chacha_plain_pw_keyv1.kdbx", "clave-prueba", "key_v1.key", 4},
                      FixtureCase{"pk31_aes_plain_pw_keyany.kdbx", "clave-prueba", "key_any.txt", 3},
                      FixtureCase{"pk31_chacha_gzip_pw.kdbx", "clave-prueba", nullptr, 3}));

TEST(KdbxFiles, KeyFileRequiredAndWrongKeyFile) {
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    // Password alone on a password + key file database.
    EXPECT_FALSE(KdbxOpenFile(fx("kxc4_aeskdf_pw_keyx.kdbx"), kPw, QString(), xml, pool, err));
    EXPECT_EQ(err, kWrongKey);
    // Another key file.
    EXPECT_FALSE(KdbxOpenFile(fx("kxc4_aeskdf_pw_keyx.kdbx"), kPw, fx("key_v2_only.keyx"), xml, pool, err));
    EXPECT_EQ(err, kWrongKey);
    // A key-file-only database needs the key file.
    EXPECT_FALSE(KdbxOpenFile(fx("kxc31_keyx_only.kdbx"), QString(), QString(), xml, pool, err));
    EXPECT_EQ(err, kWrongKey);
}

TEST(KdbxFiles, MissingFileAndBadKeyFile) {
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    // An empty path and a path that does not exist give the same missing-file message.
    EXPECT_FALSE(KdbxOpenFile(QString(), kPw, QString(), xml, pool, err));
    EXPECT_EQ(err, QString::fromUtf8("Fichero no existe."));
    EXPECT_FALSE(KdbxOpenFile(fx("no-such.kdbx"), kPw, QString(), xml, pool, err));
    EXPECT_EQ(err, QString::fromUtf8("Fichero no existe."));
    // The key file is read before the database.
    EXPECT_FALSE(KdbxOpenFile(fx("kxc31_aes_pw.kdbx"), kPw, fx("no-such.key"), xml, pool, err));
    // The database exists, so the invalid-key-file message here shows that the key file is checked
    // first.
    EXPECT_EQ(err, QString::fromUtf8("Keyfile inválido."));
}

TEST(KdbxFiles, HeaderHashOfKdbx31IsChecked) {
    // keepassxc-cli keeps the header digest in Meta/HeaderHash; a changed header comment (which
    // nothing else covers) must be refused.
    QByteArray file = zmtest::readAll(fx("kxc31_aes_pw.kdbx"));
    ASSERT_FALSE(file.isEmpty());
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    // The untouched bytes must open and must carry a HeaderHash element; otherwise the tamper
    // check below would prove nothing.
    ASSERT_TRUE(KdbxOpenBytes(file, kPw, QByteArray(), false, xml, pool, err)) << qPrintable(err);
    ASSERT_TRUE(xml.contains("<HeaderHash>"));
    // Insert a comment field (id 1) right after the signature and version.
    QByteArray tampered = file.left(12) + QByteArray::fromHex("010300") + "abc" + file.mid(12);
    // The password is right, so the only cause of refusal is the digest mismatch, and it is
    // reported with the wrong-key message.
    EXPECT_FALSE(KdbxOpenBytes(tampered, kPw, QByteArray(), false, xml, pool, err));
    EXPECT_EQ(err, kWrongKey);
}

TEST(KdbxFiles, BinaryPoolNames) {
    // Ids are the pool positions as decimal strings, in pool order.
    TKdbxBinaryPool pool{TKdbxBinary{"a"}, TKdbxBinary{"bb"}};
    const TKdbxNamedBinaryArray named = KdbxBinaryPoolToNamed(pool);
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named[0].Id, "0");
    EXPECT_EQ(named[1].Id, "1");
    EXPECT_EQ(named[1].Data, "bb");
}

} // namespace
