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
