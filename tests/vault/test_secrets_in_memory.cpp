// A secret that went through the vault leaves no copy in the process's memory once the vault is
// closed: SQLite's pages, statements and the database image are wiped as they are freed.
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

#if defined(__linux__)
namespace {

// How many pages of a mapping are in memory.
size_t residentPages(void* base, size_t length) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> vec((length + page - 1) / page);
    if (mincore(base, length, vec.data()) != 0) return size_t(-1);
    return size_t(std::count_if(vec.begin(), vec.end(), [](unsigned char v) { return v & 1; }));
}

} // namespace

// The search finds a secret in a large reserved mapping where only the pages around it were written,
// also across a page boundary, and reads no page the process does not hold: reading untouched memory
// would fault it in (under a sanitizer, terabytes of shadow).
TEST(SecretsInMemory, TheSearchReadsOnlyThePagesTheProcessHolds) {
    if (zmtest::countInOwnMemory("x") < 0) GTEST_SKIP() << "no /proc to read this process's memory";
    const size_t length = size_t(256) << 20;
    void* base =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    madvise(base, length, MADV_NOHUGEPAGE);
    const QByteArray masked = maskedSecret();
    auto* at = static_cast<unsigned char*>(base) + length / 2 - masked.size() / 2;
    for (qsizetype i = 0; i < masked.size(); ++i)
        at[i] = static_cast<unsigned char>(masked[i] ^ 0x5A);
    const size_t before = residentPages(base, length);
    EXPECT_EQ(before, 2u);
    EXPECT_EQ(zmtest::countInOwnMemory(masked), 1);
    EXPECT_EQ(residentPages(base, length), before);
    std::memset(at, 0, size_t(masked.size()));
    EXPECT_EQ(zmtest::countInOwnMemory(masked), 0);
    munmap(base, length);
}
#endif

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
