/*
 * Tests the vault's crypto layer: SHA-256 and hex against known values, key derivation from a
 * password, AES-GCM, and the container format (magic, version, header, ciphertext, trailing tag).
 * Containers are written and read as bytes, as files, as in-memory containers and as buffers
 * encrypted in place. Damaged, truncated or wrong-password input must be refused with the outputs
 * cleared and files left byte for byte as they were, and writes failed through test hooks must
 * keep the old file. When python3 and its cryptography package are present, a separate script
 * writes and reads containers to check both directions. Each test resets any hook it sets before
 * it ends.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "vault/ucrypto.h"
#include "base/ufilestamp.h"

#include <cstring>

namespace {

// Fixed path, so the cross-check tests skip themselves rather than fail when this interpreter is
// missing.
const QString kPython = QStringLiteral("/usr/bin/python3");

// ZM_FIXTURES is defined for this executable (the shared helper library is built without it).
QString fixture(const QString& rel) {
    return QDir(QStringLiteral(ZM_FIXTURES)).filePath(rel);
}

QString scriptPath() {
    return fixture(QStringLiteral("container/zdr_container.py"));
}

// Runs the script's "check" command; a timeout after 30 s, a crash or a non-zero exit all count as
// "not available", which turns the cross-checks into skips.
bool pythonCryptoAvailable() {
    QProcess p;
    p.start(kPython, {scriptPath(), QStringLiteral("check")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Gives -1 on timeout or crash and otherwise the script's exit code; when out is given it receives
// stdout, trimmed, which the "open" command uses to print the magic it found.
int runScript(const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(kPython, QStringList{scriptPath()} + args);
    if (!p.waitForFinished(30000)) return -1;
    if (out) *out = p.readAllStandardOutput().trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray fromHex(const char* hex) {
    return QByteArray::fromHex(hex);
}

} // namespace

// Hex output is upper case, and an empty input gives an empty string rather than failing.
TEST(UCrypto, Sha256AndHexAgainstKnownVectors) {
    EXPECT_EQ(BytesToHex(Sha256Bytes(QByteArray())),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(BytesToHex(Sha256Bytes("abc")),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(BytesToHex(QByteArray("\x00\xAB", 2)), "00AB");
    EXPECT_EQ(BytesToHex(QByteArray()), "");
}

// The expected key is computed here the same way, SHA-256 over salt followed by the UTF-8 bytes,
// so a Latin-1 or UTF-16 encoding of "ñ" would give a different key and fail.
TEST(UCrypto, KeyIsOnePassSha256OfSaltAndUtf8Password) {
    const QByteArray salt = fromHex("000102030405060708090a0b0c0d0e0f");
    const QString pw = QStringLiteral("contraseña");
    const TSecureBytes key = DeriveKeyFromPassword(salt, pw);
    const QByteArray expect = Sha256Bytes(salt + pw.toUtf8());
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(key.data()), 32), expect);
    // Empty password: SHA-256 of the salt alone; the password is not trimmed.
    const TSecureBytes k0 = DeriveKeyFromPassword(salt, QString());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(k0.data()), 32), Sha256Bytes(salt));
    // A leading space must change the key, which shows the password is hashed exactly as given.
    EXPECT_NE(DeriveKeyFromPassword(salt, QStringLiteral(" a")),
              DeriveKeyFromPassword(salt, QStringLiteral("a")));
}

// Zero and negative counts both give an empty result; two 16-byte draws must differ.
TEST(UCrypto, RandomBytesCounts) {
    EXPECT_TRUE(RandomBytes(0).isEmpty());
    EXPECT_TRUE(RandomBytes(-3).isEmpty());
    EXPECT_EQ(RandomBytes(16).size(), 16);
    EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

TEST(UCrypto, AesGcmKnownAnswerAndParameterChecks) {
    // NIST GCM test case 14 (AES-256, zero key, zero IV, one zero block): decrypt the published answer.
    const QByteArray key = QByteArray(32, '\0');
    QByteArray plain;
    ASSERT_TRUE(AesGcmDecrypt(key, QByteArray(12, '\0'), fromHex("cea7403d4d606b6e074ec5d3baf39d18"),
                              fromHex("d0d1c8a799996bf0265b98b5d48ab919"), plain));
    EXPECT_EQ(plain, QByteArray(16, '\0'));
    // Wrong tag, wrong sizes.
    EXPECT_FALSE(AesGcmDecrypt(key, QByteArray(12, '\0'), fromHex("cea7403d4d606b6e074ec5d3baf39d18"),
                               fromHex("d0d1c8a799996bf0265b98b5d48ab918"), plain));
    // A failed decrypt leaves plain empty, even though the call before it had filled it.
    EXPECT_TRUE(plain.isEmpty());
    // Each call below changes exactly one size: a 31-byte key, an 11-byte nonce, a 15-byte tag.
    // Any one of them is enough for refusal.
    EXPECT_FALSE(
        AesGcmDecrypt(QByteArray(31, '\0'), QByteArray(12, '\0'), QByteArray(), QByteArray(16, '\0'), plain));
    EXPECT_FALSE(AesGcmDecrypt(key, QByteArray(11, '\0'), QByteArray(), QByteArray(16, '\0'), plain));
    EXPECT_FALSE(AesGcmDecrypt(key, QByteArray(12, '\0'), QByteArray(), QByteArray(15, '\0'), plain));

    QByteArray nonce, cipher, tag;
    // Encryption also wants a 32-byte key; a 16-byte one is refused before anything is produced.
    EXPECT_FALSE(AesGcmEncrypt(QByteArray(16, 'k'), "x", nonce, cipher, tag));
    ASSERT_TRUE(AesGcmEncrypt(key, "hello", nonce, cipher, tag));
    // The nonce is made by the call (12 bytes), the ciphertext is as long as the plaintext (5 for
    // "hello") and the tag is 16 bytes.
    EXPECT_EQ(nonce.size(), 12);
    EXPECT_EQ(cipher.size(), 5);
    EXPECT_EQ(tag.size(), 16);
    ASSERT_TRUE(AesGcmDecrypt(key, nonce, cipher, tag, plain));
    EXPECT_EQ(plain, "hello");
}

TEST(UCrypto, ContainerLayoutAndRoundTrip) {
    QTemporaryDir dir;
    const QString f = dir.filePath("a.zandordb");
    ASSERT_TRUE(EncryptBytesToFile(f, QByteArray(), QStringLiteral("clave")));
    QByteArray raw = zmtest::readAll(f);
    // An empty plaintext gives 50 bytes, so 50 is the fixed overhead of every container; below, 5
    // bytes of "datos" give 55.
    ASSERT_EQ(raw.size(), 50);
    EXPECT_EQ(raw.left(4), "ZDR1");
    EXPECT_EQ(raw.mid(4, 2), QByteArray("\x01\x00", 2));
    // Starting from "junk" shows the decrypt replaces the output rather than appending to it.
    QByteArray plain("junk");
    QString magic;
    ASSERT_TRUE(DecryptFileToBytes(f, QStringLiteral("clave"), plain, &magic));
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_EQ(magic, "ZDR1");

    // Same plaintext twice: different files, both readable.
    const QString g = dir.filePath("b.zandordb");
    ASSERT_TRUE(EncryptBytesToFile(f, "datos", QStringLiteral("clave")));
    ASSERT_TRUE(EncryptBytesToFile(g, "datos", QStringLiteral("clave")));
    // Two writes of the same data under the same password differ, since each write draws fresh
    // random values, yet both decrypt.
    EXPECT_NE(zmtest::readAll(f), zmtest::readAll(g));
    EXPECT_EQ(zmtest::readAll(f).size(), 55);
    ASSERT_TRUE(DecryptFileToBytes(g, QStringLiteral("clave"), plain));
    EXPECT_EQ(plain, "datos");

    // ZDRX export magic; a magic of 3 characters writes nothing.
    const QString x = dir.filePath("x.xml.zdr");
    ASSERT_TRUE(EncryptBytesToFile(x, "<x/>", QStringLiteral("p"), QString::fromLatin1(C_XML_EXPORT_MAGIC)));
    ASSERT_TRUE(DecryptFileToBytes(x, QStringLiteral("p"), plain, &magic));
    EXPECT_EQ(magic, "ZDRX");
    const QString bad = dir.filePath("bad");
    // A magic that is not four characters is refused before any file is made.
    EXPECT_FALSE(EncryptBytesToFile(bad, "x", QStringLiteral("p"), QStringLiteral("ZDR")));
    EXPECT_FALSE(QFile::exists(bad));

    // Lower-case magic is accepted and reported as stored.
    QByteArray lower = zmtest::readAll(g);
    // Only the magic letters change, and they stay outside what must decrypt: the file still opens
    // and the magic comes back exactly as stored.
    lower[0] = 'z';
    lower[1] = 'd';
    lower[2] = 'r';
    ASSERT_TRUE(zmtest::writeAll(g, lower));
    ASSERT_TRUE(DecryptFileToBytes(g, QStringLiteral("clave"), plain, &magic));
    EXPECT_EQ(magic, "zdr1");
}

TEST(UCrypto, DamagedContainersAreRefused) {
    QTemporaryDir dir;
    const QString f = dir.filePath("v.zandordb");
    ASSERT_TRUE(EncryptBytesToFile(f, "contenido de la boveda", QStringLiteral("clave")));
    const QByteArray good = zmtest::readAll(f);
    const QString t = dir.filePath("t");
    QByteArray plain;
    QString magic;

    // The password differs only in case and is refused; both outputs stay empty.
    EXPECT_FALSE(DecryptFileToBytes(f, QStringLiteral("Clave"), plain, &magic)); // wrong password
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_TRUE(magic.isEmpty());
    // A missing file is refused like a bad one.
    EXPECT_FALSE(DecryptFileToBytes(dir.filePath("missing"), QStringLiteral("clave"), plain));

    // Every byte from the version field on is flipped in turn, and each single flip must make the
    // whole file fail, with nothing returned.
    for (int i = 4; i < good.size(); ++i) {
        QByteArray b = good;
        b[i] = char(b[i] ^ 0x01);
        ASSERT_TRUE(zmtest::writeAll(t, b));
        EXPECT_FALSE(DecryptFileToBytes(t, QStringLiteral("clave"), plain)) << "offset " << i;
        EXPECT_TRUE(plain.isEmpty());
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray wrongMagic = good;
    wrongMagic[3] = '2';
    QByteArray wrongVersion = good;
    wrongVersion[4] = 2;
    // 49 bytes is one short of the 50-byte overhead, so no container can be that small.
    const Case cases[] = {
        {"49 bytes", good.left(49)}, {"cut short", good.left(good.size() - 1)},
        {"empty", QByteArray()},     {"magic ZDR2", wrongMagic},
        {"version 2", wrongVersion}, {"trailing byte", good + QByteArray(1, 'x')},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(zmtest::writeAll(t, c.bytes));
        EXPECT_FALSE(DecryptFileToBytes(t, QStringLiteral("clave"), plain)) << c.name;
        EXPECT_EQ(zmtest::readAll(t), c.bytes) << c.name; // reading never writes
    }
    // The 49-byte case via the file helper that writes: nothing is created.
    const QString out = dir.filePath("out.sqlite");
    ASSERT_TRUE(zmtest::writeAll(t, good.left(49)));
    // The writing helper must refuse the same short input before it creates its output file.
    EXPECT_FALSE(DecryptVaultToFile(t, out, QStringLiteral("clave")));
    EXPECT_FALSE(QFile::exists(out));
}

TEST(UCrypto, FileHelpers) {
    QTemporaryDir dir;
    QByteArray b("x");
    // A missing file fails and also clears the caller's array, which held "x".
    EXPECT_FALSE(ReadFileBytes(dir.filePath("none"), b));
    EXPECT_TRUE(b.isEmpty());
    const QString p = dir.filePath("plain.bin");
    ASSERT_TRUE(WriteFileBytes(p, QByteArray()));
    ASSERT_TRUE(ReadFileBytes(p, b));
    EXPECT_TRUE(b.isEmpty());
    ASSERT_TRUE(WriteFileBytes(p, "abc"));
    const QString v = dir.filePath("v.zandordb");
    // A missing source makes no vault file at all.
    EXPECT_FALSE(EncryptFileToVault(dir.filePath("none"), v, QStringLiteral("clave")));
    EXPECT_FALSE(QFile::exists(v));
    ASSERT_TRUE(EncryptFileToVault(p, v, QStringLiteral("clave")));
    const QString back = dir.filePath("back.bin");
    ASSERT_TRUE(DecryptVaultToFile(v, back, QStringLiteral("clave")));
    EXPECT_EQ(zmtest::readAll(back), "abc");
    // No folder: the file-system error escapes as an exception.
    EXPECT_THROW(WriteFileBytes(dir.filePath("no/such/folder/f"), "x"), EVaultFileError);
    EXPECT_THROW(EncryptBytesToFile(dir.filePath("no/such/folder/f"), "x", QStringLiteral("clave")),
                 EVaultFileError);
}

TEST(UCrypto, InterruptedWriteLeavesOldFileIntact) {
    QTemporaryDir dir;
    const QString f = dir.filePath("v.zandordb");
    ASSERT_TRUE(EncryptBytesToFile(f, "version uno", QStringLiteral("clave")));
    const QByteArray before = zmtest::readAll(f);
    int calls = 0;
    // The hook is called once per atomic write with the final path; returning true makes that
    // write fail after the new content was prepared.
    zm_testhooks::SetAtomicWriteFailHook([&](const QString& target) {
        ++calls;
        EXPECT_EQ(target, f);
        return true;
    });
    EXPECT_THROW(EncryptBytesToFile(f, "version dos, mas larga", QStringLiteral("clave")), EVaultFileError);
    zm_testhooks::SetAtomicWriteFailHook({});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(zmtest::readAll(f), before);
    // Hidden files are listed too, so any temporary file left beside the vault would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"v.zandordb"});
}

// The fixtures were made outside this code, so a match here checks the format itself rather than
// only agreement with its own writer.
TEST(UCrypto, OpensContainersMadeByIndependentWriter) {
    QByteArray plain;
    QString magic;
    ASSERT_TRUE(DecryptFileToBytes(fixture("container/hello_zdr1.zdr"), QStringLiteral("contraseña-ñ"), plain,
                                   &magic));
    EXPECT_EQ(plain, zmtest::readAll(fixture("container/hello_plain.txt")));
    EXPECT_EQ(magic, "ZDR1");
    ASSERT_TRUE(
        DecryptFileToBytes(fixture("container/empty_zdr1.zdr"), QStringLiteral("clave12345"), plain, &magic));
    EXPECT_TRUE(plain.isEmpty());
    ASSERT_TRUE(DecryptFileToBytes(fixture("container/export_zdrx.zdr"), QStringLiteral("exportpass"), plain,
                                   &magic));
    EXPECT_EQ(magic, "ZDRX");
    EXPECT_EQ(plain, zmtest::readAll(fixture("container/export_plain.xml")));
    // "ñ" replaced by "n" must fail, which confirms the non-ASCII password is hashed as UTF-8.
    EXPECT_FALSE(
        DecryptFileToBytes(fixture("container/hello_zdr1.zdr"), QStringLiteral("contraseña-n"), plain));
}

TEST(UCrypto, IndependentScriptOpensOurFilesAndWeOpenFreshOnes) {
    if (!QFile::exists(kPython) || !pythonCryptoAvailable())
        GTEST_SKIP()
            << "python3-cryptography is not installed: cross-check with the independent script skipped";
    QTemporaryDir dir;
    const QByteArray data = RandomBytes(3000) + QByteArray("fin");
    // Spaces, umlauts and a euro sign test that both sides encode the password the same way.
    const QString pw = QStringLiteral("Pässwörd ü €");
    const QString ours = dir.filePath("ours.zandordb");
    ASSERT_TRUE(EncryptBytesToFile(ours, data, pw));
    QByteArray out;
    ASSERT_EQ(runScript({"open", ours, pw, dir.filePath("ours.out")}, &out), 0);
    EXPECT_EQ(out, "ZDR1");
    EXPECT_EQ(zmtest::readAll(dir.filePath("ours.out")), data);
    // A trailing space makes the script fail, so the exact password matters on its side as well.
    EXPECT_NE(runScript({"open", ours, pw + " ", dir.filePath("ours.out2")}), 0);

    ASSERT_TRUE(zmtest::writeAll(dir.filePath("in.bin"), data));
    const QString theirs = dir.filePath("theirs.zdr");
    // The script's container is made with the ZDRX magic, and this side must read it back and
    // report that magic.
    ASSERT_EQ(runScript({"make", theirs, pw, dir.filePath("in.bin"), "ZDRX"}), 0);
    QByteArray plain;
    QString magic;
    ASSERT_TRUE(DecryptFileToBytes(theirs, pw, plain, &magic));
    EXPECT_EQ(plain, data);
    EXPECT_EQ(magic, "ZDRX");
}

// Sizes around the cipher's granularity and the 1 MiB pieces that save and open work in, both forms
// (bytes, and the buffer encrypted in place) against each other and against the independent script.
TEST(UCrypto, PieceBoundariesInEveryFormAndAgainstTheIndependentScript) {
    QTemporaryDir dir;
    const QString pw = QStringLiteral("clave-ñ");
    // Checked once for all sizes; when the script is missing, the loop still runs every in-process
    // check.
    const bool script = QFile::exists(kPython) && pythonCryptoAvailable();
    // Each size sits on or next to a boundary: 64 bytes, and 1 MiB and multiples of it, plus odd
    // sizes spanning several pieces.
    for (const int n :
         {0, 1, 63, 64, 65, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 * (1 << 20) + 17, 5 * (1 << 20) + 3}) {
        SCOPED_TRACE(n);
        // Gives exactly n random bytes, and an empty array for n = 0.
        const QByteArray data = RandomBytes(qMax(n, 1)).left(n);
        // In place: afterwards the buffer holds exactly the ciphertext of the file, no plaintext.
        TPlainBuffer buf = TPlainBuffer::Allocate(size_t(n));
        if (n > 0) std::memcpy(buf.data(), data.constData(), size_t(n));
        const QString inPlace = dir.filePath(QStringLiteral("inplace.zdr"));
        ASSERT_TRUE(EncryptBufferToFile(inPlace, buf, pw));
        const QByteArray file = zmtest::readAll(inPlace);
        // For n = 65 the file is 115 bytes: 65 of data plus the 50 of overhead.
        ASSERT_EQ(file.size(), n + C_CONTAINER_OVERHEAD);
        // The ciphertext starts at offset 34 of the file, and the buffer that held the plaintext
        // must now hold exactly those n bytes.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf.data()), n), file.mid(34, n));
        // Read back piece by piece, and by the in-memory and whole-file readers.
        TPlainBuffer back;
        TFileStamp stamp;
        // Reading back also fills a file stamp for the file it read, which must come back valid.
        ASSERT_TRUE(DecryptFileToBuffer(inPlace, pw, back, nullptr, &stamp));
        EXPECT_TRUE(stamp.Valid);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.data()), qsizetype(back.size())), data);
        QByteArray plain;
        ASSERT_TRUE(DecryptContainerToBytes(file, pw, plain));
        EXPECT_EQ(plain, data);
        const QString bytesFile = dir.filePath(QStringLiteral("bytes.zdr"));
        ASSERT_TRUE(EncryptBytesToFile(bytesFile, data, pw));
        ASSERT_TRUE(DecryptFileToBuffer(bytesFile, pw, back));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.data()), qsizetype(back.size())), data);
        ASSERT_TRUE(DecryptContainerToBytes(EncryptBytesToContainer(data, pw), pw, plain));
        EXPECT_EQ(plain, data);
        // The digest kept of the plaintext is its SHA-256, whether hashed piece by piece or beside the
        // cipher on a second core (large buffers), on writing, reading and checking a file.
        TContainerFacts wrote, read;
        const QString memory = dir.filePath(QStringLiteral("memory.zdr"));
        ASSERT_TRUE(EncryptMemoryToFile(memory, reinterpret_cast<const uint8_t*>(data.constData()), size_t(n),
                                        pw, QString::fromLatin1(C_VAULT_MAGIC), &wrote));
        // DecryptFileToBuffer takes the facts in its sixth parameter; the two nullptrs skip the
        // magic and the stamp.
        ASSERT_TRUE(DecryptFileToBuffer(memory, pw, back, nullptr, nullptr, &read));
        QByteArray checked;
        ASSERT_TRUE(ContainerFileDigest(memory, pw, checked));
        EXPECT_EQ(wrote.PlainDigest, Sha256Bytes(data));
        EXPECT_EQ(read.PlainDigest, Sha256Bytes(data));
        EXPECT_EQ(checked, Sha256Bytes(data));
        // The facts kept from the write give the exact header bytes that reached the disk.
        EXPECT_EQ(wrote.Header, zmtest::readAll(memory).left(C_CONTAINER_HEADER_LEN));
        // A wrong password or one changed byte of the last piece gives nothing back.
        EXPECT_FALSE(DecryptFileToBuffer(inPlace, pw + QLatin1Char('x'), back));
        // A wrong password leaves the output buffer empty, not holding what an earlier read put
        // there.
        EXPECT_TRUE(back.empty());
        QByteArray damaged = file;
        // The overhead puts 16 bytes after the ciphertext (50 minus the 34 before it), so size-17
        // is the last ciphertext byte whenever n > 0, and a header byte when n is 0.
        damaged[damaged.size() - 17] = char(damaged[damaged.size() - 17] ^ 1);
        ASSERT_TRUE(zmtest::writeAll(dir.filePath(QStringLiteral("damaged.zdr")), damaged));
        EXPECT_FALSE(DecryptFileToBuffer(dir.filePath(QStringLiteral("damaged.zdr")), pw, back));
        // Only two sizes go through the external script, one just past 64 bytes and one just past
        // 1 MiB, which limits how often the slower external process is started.
        if (script && (n == 65 || n == (1 << 20) + 1)) {
            QByteArray magic;
            ASSERT_EQ(runScript({"open", inPlace, pw, dir.filePath("script.out")}, &magic), 0);
            EXPECT_EQ(zmtest::readAll(dir.filePath("script.out")), data);
        }
    }
}

// A write that fails after the cipher ran leaves no plaintext in the buffer and the old file as it was.
TEST(UCrypto, FailedInPlaceWriteWipesTheBuffer) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.zdr"));
    ASSERT_TRUE(EncryptBytesToFile(file, QByteArray("antes"), QStringLiteral("clave")));
    const QByteArray before = zmtest::readAll(file);
    // 3 MiB, so the cipher runs over several 1 MiB pieces before the write fails.
    TPlainBuffer buf = TPlainBuffer::Allocate(3 << 20);
    std::memset(buf.data(), 'p', buf.size());
    zm_testhooks::SetAtomicWriteFailHook([](const QString&) { return true; });
    EXPECT_THROW(EncryptBufferToFile(file, buf, QStringLiteral("clave")), EVaultFileError);
    zm_testhooks::SetAtomicWriteFailHook({});
    // The buffer is emptied on the throw, so none of its plaintext stays in memory once the write
    // fails.
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(zmtest::readAll(file), before);
    // A failing generator writes nothing and wipes the buffer too.
    buf = TPlainBuffer::Allocate(100);
    std::memset(buf.data(), 'p', buf.size());
    zm_testhooks::SetRandomBytesFailure(true);
    // A failing random generator makes this return false instead of throwing, and still nothing
    // reaches the file.
    EXPECT_FALSE(EncryptBufferToFile(file, buf, QStringLiteral("clave")));
    zm_testhooks::SetRandomBytesFailure(false);
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(zmtest::readAll(file), before);
}
