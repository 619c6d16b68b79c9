// The KDBX key derived by the helper process is the key derived in the program, for every KDF; the
// helper takes nothing but a well-formed request, and a missing helper gives its message.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "interchange/ukdbx_derive.h"
#include "interchange/ukdbxcrypto.h"

namespace {

// Returns 32 copies of c; the tests use it for 32-byte seeds and 32-byte keys.
QByteArray bytes32(char c) {
    return QByteArray(32, c);
}

} // namespace

TEST(KdbxDeriveChild, TheHelperDerivesTheSameKeyAsTheProgram) {
    // The helper path is shared state for the whole process. It is set before any child derivation
    // so that KdbxDeriveInChild finds the built helper, and AMissingHelperGivesItsMessage sets it
    // back when it is done.
    KdbxSetDeriveHelperPath(QStringLiteral(ZM_KDBX_DERIVE_EXE));
    const QByteArray composite = KdbxSha256("zandor-test");
    // Two AES-KDF requests, one of them with 0 rounds, and one request each for Argon2d and
    // Argon2id, with different seed lengths, memory sizes and lane counts, so every KDF kind is
    // compared.
    const TKdbxKdfRequest requests[] = {
        {kdbxKdfAes, bytes32('s'), 6000, 0, 0},
        {kdbxKdfAes, bytes32('t'), 0, 0, 0},
        {kdbxKdfArgon2d, QByteArray(16, 'a'), 2, 64 * 1024, 2},
        {kdbxKdfArgon2id, QByteArray(32, 'b'), 3, 128 * 1024, 1},
    };
    for (const TKdbxKdfRequest& r : requests) {
        // Labels any failure with the numeric kind of the request being compared.
        SCOPED_TRACE(int(r.Kind));
        QByteArray here, there;
        // The in-process result is the reference; the helper's key must equal it byte for byte and
        // be 32 bytes long.
        ASSERT_TRUE(KdbxDerive(r, composite, here));
        EXPECT_EQ(KdbxDeriveInChild(r, composite, there, {}), TKdbxChildDeriveResult::cdOk);
        EXPECT_EQ(there, here);
        EXPECT_EQ(there.size(), 32);
    }
    // A request the derivation refuses fails in the helper as well.
    QByteArray key;
    // Zero iterations for Argon2d is what makes this request fail, unlike the zero-round AES
    // request above, which succeeds; the out key must stay empty.
    EXPECT_EQ(KdbxDeriveInChild({kdbxKdfArgon2d, QByteArray(16, 'a'), 0, 64 * 1024, 2}, composite, key, {}),
              TKdbxChildDeriveResult::cdFailed);
    EXPECT_TRUE(key.isEmpty());
}

TEST(KdbxDeriveChild, OnlyAWellFormedRequestIsRead) {
    const QByteArray composite = bytes32('k');
    const TKdbxKdfRequest r{kdbxKdfArgon2id, QByteArray(16, 'a'), 2, 64 * 1024, 2};
    // The round trip must return every request field and the composite key unchanged.
    const QByteArray good = KdbxEncodeDeriveRequest(r, composite);
    TKdbxKdfRequest back;
    QByteArray key;
    ASSERT_TRUE(KdbxDecodeDeriveRequest(good, back, key));
    EXPECT_EQ(back.Kind, r.Kind);
    EXPECT_EQ(back.Seed, r.Seed);
    EXPECT_EQ(back.Rounds, r.Rounds);
    EXPECT_EQ(back.MemoryBytes, r.MemoryBytes);
    EXPECT_EQ(back.Parallelism, r.Parallelism);
    EXPECT_EQ(key, composite);
    QByteArray badKind = good;
    badKind[5] = char(9);
    QByteArray longSeed = good;
    longSeed[26] = char(0x7F); // a seed length past the end
    // One byte short, one byte extra, a bare five-byte input, the changed kind, the oversized seed
    // length and a 16-byte composite key must each be refused, with the key left empty.
    for (const QByteArray& bad : {good.left(good.size() - 1), good + "x", QByteArray("ZKDF1"), badKind,
                                  longSeed, KdbxEncodeDeriveRequest(r, composite.left(16))}) {
        EXPECT_FALSE(KdbxDecodeDeriveRequest(bad, back, key));
        EXPECT_TRUE(key.isEmpty());
    }
}

TEST(KdbxDeriveChild, AMissingHelperGivesItsMessage) {
    QTemporaryDir dir;
    // A name inside a fresh temporary directory, so no file exists at that path.
    KdbxSetDeriveHelperPath(dir.filePath(QStringLiteral("no-such-helper")));
    QByteArray key;
    QString err;
    // KdbxChildDeriveProc returns a callable; calling it has to start the helper, and a failed
    // start must come back as false with the fixed message.
    EXPECT_FALSE(KdbxChildDeriveProc({})({kdbxKdfAes, bytes32('s'), 10, 0, 0}, bytes32('k'), key, err));
    EXPECT_EQ(err, QStringLiteral(
                       "No se pudo iniciar el programa auxiliar que calcula la clave de la base KeePass."));
    // Restores the built helper so later tests in this process can still reach it.
    KdbxSetDeriveHelperPath(QStringLiteral(ZM_KDBX_DERIVE_EXE));
}
