// A secret that went through the vault leaves no copy in the process's memory once the vault is
// closed: SQLite's pages, statements and the database image are wiped as they are freed.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

// A fresh secret, held only in masked form (its two parts are never joined in the clear).
QByteArray maskedSecret() {
    return zmtest::maskBytes("ZmSecreto-") + zmtest::maskBytes(RandomBytes(12).toHex());
}

} // namespace

TEST(SecretsInMemory, NothingOfAClosedVaultStaysInMemory) {
    if (zmtest::countInOwnMemory("x") < 0) GTEST_SKIP() << "no /proc to read this process's memory";
    const QByteArray masked = maskedSecret();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.zandordb"));
    QString err;
    {
        TVaultDB db;
        ASSERT_TRUE(db.CreateVault(path, kTestVaultPassword, QString(), err)) << s(err);
        // Stored, saved, read back after a reopen, changed and saved again: every path a secret takes.
        QByteArray secret = zmtest::maskBytes(masked);
        ASSERT_TRUE(db.RunOp(err, [&](QString&) {
            TSqlQuery q(db.Conn(), QStringLiteral("UPDATE dispositivo SET notas = :n"));
            q.bindTextUtf8(QStringLiteral(":n"), secret);
            q.exec();
            return true;
        })) << s(err);
        WipeBytes(secret);
        db.CloseVault();
        ASSERT_TRUE(db.OpenVault(path, kTestVaultPassword, err)) << s(err);
        {
            TSqlQuery q(db.Conn(), QStringLiteral("SELECT notas FROM dispositivo"));
            ASSERT_TRUE(q.next());
            QByteArray back = q.blob(0);
            EXPECT_EQ(zmtest::maskBytes(back), masked);
            WipeBytes(back);
        }
        ASSERT_TRUE(db.RunOp(err, [&](QString&) {
            db.Conn().exec(QStringLiteral("UPDATE dispositivo SET nombre = notas || '-2'"));
            return true;
        })) << s(err);
        // While open, the database holds it (the search does find what is there).
        EXPECT_GT(zmtest::countInOwnMemory(masked), 0);
        db.CloseVault();
    }
    EXPECT_EQ(zmtest::countInOwnMemory(masked), 0);
}

// A vault whose image outgrows the small blocks: its memory is mapped, grows by moving, and a freed
// mapping is kept for the next large block. The image keeps every byte as it grows, and a closed
// vault still leaves no copy of a secret behind, neither in the kept mapping nor in the text bound on
// the way in (short texts through the stack, long ones through a converted copy).
TEST(SecretsInMemory, NothingOfALargeClosedVaultStaysInMemory) {
    if (zmtest::countInOwnMemory("x") < 0) GTEST_SKIP() << "no /proc to read this process's memory";
    const QByteArray masked = maskedSecret();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.zandordb"));
    QString err;
    const int kRows = 24; // 24 x 200 KiB: the image grows through several sizes past 1 MiB
    {
        TVaultDB db;
        ASSERT_TRUE(db.CreateVault(path, kTestVaultPassword, QString(), err)) << s(err);
        ASSERT_TRUE(db.RunOp(err, [&](QString&) {
            db.Conn().exec(
                QStringLiteral("CREATE TABLE relleno (id INTEGER PRIMARY KEY, corto TEXT, largo TEXT)"));
            for (int i = 0; i < kRows; ++i) {
                QByteArray secret = zmtest::maskBytes(masked);
                const QString shortText = QString::fromLatin1(secret) + QString::number(i);
                const QString longText = QString(200 * 1024, QLatin1Char('a' + i % 26)) + shortText;
                WipeBytes(secret);
                TSqlQuery q(db.Conn(), QStringLiteral("INSERT INTO relleno (corto, largo) VALUES (:c, :l)"));
                q.bindText(QStringLiteral(":c"), shortText);
                q.bindText(QStringLiteral(":l"), longText);
                q.exec();
            }
            return true;
        })) << s(err);
        db.CloseVault();
        ASSERT_TRUE(db.OpenVault(path, kTestVaultPassword, err)) << s(err);
        TSqlQuery q(db.Conn(), QStringLiteral("SELECT id, corto, largo FROM relleno ORDER BY id"));
        for (int i = 0; i < kRows; ++i) {
            ASSERT_TRUE(q.next());
            QByteArray shortBack = q.blob(1), longBack = q.blob(2);
            EXPECT_EQ(zmtest::maskBytes(shortBack), masked + zmtest::maskBytes(QByteArray::number(i)));
            ASSERT_EQ(longBack.size(), 200 * 1024 + shortBack.size());
            EXPECT_TRUE(longBack.startsWith(QByteArray(200 * 1024, char('a' + i % 26))));
            EXPECT_TRUE(longBack.endsWith(shortBack));
            WipeBytes(shortBack);
            WipeBytes(longBack);
        }
        EXPECT_FALSE(q.next());
        EXPECT_GT(zmtest::countInOwnMemory(masked), 0);
        db.CloseVault();
    }
    EXPECT_EQ(zmtest::countInOwnMemory(masked), 0);
}
