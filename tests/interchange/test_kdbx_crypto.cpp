// Known-answer tests of the KDBX primitives (RFC vectors; other values computed with
// python3-cryptography, hashlib and argon2-cffi).
#include <gtest/gtest.h>

#include "interchange/ukdbx.h"
#include "interchange/ukdbxcrypto.h"

namespace {

// Converts hex text to bytes for keys, nonces and expected outputs.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}
// Returns n copies of byte c, used for filler keys and inputs.
QByteArray repeat(char c, int n) {
    return QByteArray(n, c);
}

TEST(KdbxCrypto, ChaCha20Rfc8439Encryption) {
    // RFC 8439 section 2.4.2: key 00..1f, nonce 00 00 00 00 00 00 00 4a 00 00 00 00, counter 1.
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(static_cast<char>(i));
    QByteArray data("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                    "future, sunscreen would be it.");
    // The cipher XORs in place, so encrypting and decrypting are the same call.
    KdbxChaCha20Xor(key, hex("000000000000004a00000000"), 1, data);
    EXPECT_EQ(
        data.toHex(),
        "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b3571639"
        "d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab77937365af90bbf"
        "74a35be6b40b8eedf2785e42874d");
}

TEST(KdbxCrypto, ChaCha20CounterStartAndWrongNonce) {
    const QByteArray key = repeat('\x11', 32), nonce = repeat('\x22', 12);
    QByteArray whole(128, '\0');
    KdbxChaCha20Xor(key, nonce, 0, whole);
    QByteArray second(64, '\0');
    KdbxChaCha20Xor(key, nonce, 1, second);
    // Counter 1 over 64 bytes equals the second half of a run that starts at counter 0, so one
    // counter step covers one 64-byte block.
    EXPECT_EQ(second, whole.mid(64));
    // The counter wraps at 32 bits instead of running into the nonce.
    QByteArray wrap(128, '\0');
    KdbxChaCha20Xor(key, nonce, 0xFFFFFFFFu, wrap);
    // Starting from 0xFFFFFFFF, the second block uses counter 0 and therefore equals the first
    // block of the counter-0 run.
    EXPECT_EQ(wrap.mid(64), whole.left(64));
    QByteArray untouched("abc");
    // An 8-byte nonce is refused, and the data stays as it was.
    KdbxChaCha20Xor(key, repeat('\x22', 8), 0, untouched);
    EXPECT_EQ(untouched, "abc");
}

TEST(KdbxCrypto, Salsa20PartialSecondBlock) {
    const QByteArray key = repeat('\x33', 32), nonce = repeat('\x44', 8);
    QByteArray a(128, '\0'), b(100, '\0');
    KdbxSalsa20Xor(key, nonce, a);
    KdbxSalsa20Xor(key, nonce, b);
    // 100 bytes match the first 100 of a 128-byte run, so the partial second block uses the same
    // keystream.
    EXPECT_EQ(b, a.left(100));
    // Consecutive blocks differ, which shows that the block counter advances.
    EXPECT_NE(a.left(64), a.mid(64, 64));
    QByteArray untouched("abc");
    // A 12-byte nonce is refused for Salsa20, and the data is left untouched.
    KdbxSalsa20Xor(key, repeat('\x44', 12), untouched);
    EXPECT_EQ(untouched, "abc");
}

TEST(KdbxCrypto, AesKdfZeroAndManyRounds) {
    const QByteArray key = KdbxSha256("composite"), seed = KdbxSha256("seed");
    QByteArray out;
    ASSERT_TRUE(KdbxAesKdf(key, seed, 0, out));
    EXPECT_EQ(out.toHex(), "917dd7976c7ace823a0c9b4e53ac91a1d8287fca169b87735146dd156d5690ed");
    // With zero rounds the key is left as it is, so the result is just the key's SHA-256.
    EXPECT_EQ(out, KdbxSha256(key));
    ASSERT_TRUE(KdbxAesKdf(key, seed, 100000, out));
    EXPECT_EQ(out.toHex(), "b796bb9ba3eeb7719df1299b7df5cb1269d0aa5d6f728606e8054abb511946f9");
    // A 31-byte seed is not an AES-256 key, so the call fails and clears out.
    EXPECT_FALSE(KdbxAesKdf(key, seed.left(31), 1, out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(KdbxCrypto, AesKdfMatchesSingleBlockRounds) {
    const QByteArray key = KdbxSha256("k"), seed = KdbxSha256("s");
    // The 32-byte key is split into two 16-byte AES blocks.
    QByteArray lo = key.left(16), hi = key.mid(16);
    for (int r = 0; r < 3; ++r) {
        // Each round encrypts both halves in place with the seed as the AES key; after 3 rounds
        // the KDF result is the SHA-256 of the two halves joined.
        ASSERT_TRUE(KdbxAes256EcbEncryptBlock(seed, lo, lo));
        ASSERT_TRUE(KdbxAes256EcbEncryptBlock(seed, hi, hi));
    }
    QByteArray out;
    ASSERT_TRUE(KdbxAesKdf(key, seed, 3, out));
    EXPECT_EQ(out, KdbxSha256(lo + hi));
}

TEST(KdbxCrypto, Aes256CbcRefusals) {
    const QByteArray key = repeat('k', 32), iv = repeat('i', 16);
    QByteArray plain("x");
    EXPECT_FALSE(KdbxAes256CbcDecrypt(key, iv, QByteArray(), plain));
    EXPECT_TRUE(plain.isEmpty());
    // Empty ciphertext, a length that is not a multiple of 16, and a 16-byte key are all refused.
    EXPECT_FALSE(KdbxAes256CbcDecrypt(key, iv, QByteArray(17, 'c'), plain));
    EXPECT_FALSE(KdbxAes256CbcDecrypt(key.left(16), iv, QByteArray(16, 'c'), plain));
    // A block that does not end in valid padding under this key.
    QByteArray block;
    ASSERT_TRUE(KdbxAes256EcbEncryptBlock(key, QByteArray(16, '\x55'), block));
    // With a zero IV the decrypted block is sixteen 0x55 bytes. 0x55 is 85, more than a 16-byte
    // block can pad, so the padding check fails and plain is cleared.
    EXPECT_FALSE(KdbxAes256CbcDecrypt(key, QByteArray(16, '\0'), block, plain));
    EXPECT_TRUE(plain.isEmpty());
}

TEST(KdbxCrypto, HashesAndHmac) {
    EXPECT_EQ(KdbxSha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // SHA-512 over a list of parts equals SHA-512 over their concatenation.
    EXPECT_EQ(KdbxSha512Parts({"a", "bc"}), KdbxSha512("abc"));
    // RFC 4231 test case 2.
    EXPECT_EQ(KdbxHmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // An empty key still yields a full 32-byte MAC.
    EXPECT_EQ(KdbxHmacSha256(QByteArray(), "x").size(), 32);
}

TEST(KdbxCrypto, Blake2b) {
    // RFC 7693 appendix A.
    EXPECT_EQ(
        Blake2bHash("abc", 64).toHex(),
        "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc95"
        "18d38aa8dbf1925ab92386edd4009923");
    // BLAKE2b cannot output more than 64 bytes, so a request for 65 returns empty.
    EXPECT_TRUE(Blake2bHash("abc", 65).isEmpty());
    const QByteArray x("input");
    // For up to 64 bytes, the long hash is a single BLAKE2b over the output length as 4
    // little-endian bytes followed by the input; here 20000000 encodes 32.
    EXPECT_EQ(Blake2bLong(32, x), Blake2bHash(QByteArray::fromHex("20000000") + x, 32));
    const QByteArray v1 = Blake2bHash(QByteArray::fromHex("64000000") + x, 64);
    const QByteArray v2 = Blake2bHash(v1, 64);
    const QByteArray tail = Blake2bHash(v2, 36);
    // For 100 bytes, v1 = H64(64000000 + x), where 64000000 is 100 in little-endian. The output is
    // then 32 bytes of v1, 32 bytes of v2 = H64(v1), and the remaining 100 - 64 = 36 bytes from
    // H36(v2).
    EXPECT_EQ(Blake2bLong(100, x), v1.left(32) + v2.left(32) + tail);
}

TEST(KdbxCrypto, Argon2Rfc9106Vectors) {
    // RFC 9106 section 5: password 32 x 01, salt 16 x 02, secret 8 x 03, data 12 x 04, t=3, 32 KiB, p=4.
    const QByteArray pw = repeat('\x01', 32), salt = repeat('\x02', 16), secret = repeat('\x03', 8),
                     ad = repeat('\x04', 12);
    QByteArray out;
    // Memory is given in bytes, so 32 * 1024 is 32 KiB; the secret and the associated data are the
    // optional trailing parameters.
    ASSERT_TRUE(KdbxArgon2(kdbxArgon2d, pw, salt, 3, 32 * 1024, 4, 32, out, secret, ad));
    EXPECT_EQ(out.toHex(), "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb");
    ASSERT_TRUE(KdbxArgon2(kdbxArgon2i, pw, salt, 3, 32 * 1024, 4, 32, out, secret, ad));
    EXPECT_EQ(out.toHex(), "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8");
    ASSERT_TRUE(KdbxArgon2(kdbxArgon2id, pw, salt, 3, 32 * 1024, 4, 32, out, secret, ad));
    EXPECT_EQ(out.toHex(), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(KdbxCrypto, Argon2WithoutSecretMatchesArgon2Cffi) {
    QByteArray out;
    ASSERT_TRUE(KdbxArgon2(kdbxArgon2d, "password", "somesalt12345678", 3, 256 * 1024, 4, 32, out));
    EXPECT_EQ(out.toHex(), "5036623e410bb94c1c9e3740aa5f9b5b6371d060285ab33e55e61feb628bd336");
    ASSERT_TRUE(KdbxArgon2(kdbxArgon2id, "password", "somesalt12345678", 3, 256 * 1024, 4, 32, out));
    EXPECT_EQ(out.toHex(), "4348da5e5c0c857c09d5512c0e77fc569f98be407ab811ff16a3cb7a360ddd53");
}

TEST(KdbxCrypto, Argon2ParameterChecks) {
    const QByteArray salt = repeat('s', 16);
    QByteArray out;
    // 65536 bytes is 64 KiB, which covers Argon2's 8 KiB per lane for 8 lanes but not for 9.
    EXPECT_TRUE(KdbxArgon2(kdbxArgon2d, "p", salt, 1, 65536, 8, 32, out));
    EXPECT_FALSE(KdbxArgon2(kdbxArgon2d, "p", salt, 1, 65536, 9, 32, out));
    // A refused call leaves out empty.
    EXPECT_TRUE(out.isEmpty());
    // 66000 is not a whole number of KiB, so it is refused.
    EXPECT_FALSE(KdbxArgon2(kdbxArgon2d, "p", salt, 1, 66000, 1, 32, out));
    // An output of 3 bytes is below Argon2's 4-byte minimum.
    EXPECT_FALSE(KdbxArgon2(kdbxArgon2d, "p", salt, 1, 65536, 1, 3, out));
    // Type 3 is none of the three variants; zero passes and zero lanes are refused in the same
    // way.
    EXPECT_FALSE(KdbxArgon2(3, "p", salt, 1, 65536, 1, 32, out));
    EXPECT_FALSE(KdbxArgon2(kdbxArgon2d, "p", salt, 0, 65536, 1, 32, out));
    EXPECT_FALSE(KdbxArgon2(kdbxArgon2d, "p", salt, 1, 65536, 0, 32, out));
    // A short salt still derives (through the second implementation).
    EXPECT_TRUE(KdbxArgon2(kdbxArgon2id, "p", "abc", 1, 65536, 1, 32, out));
    EXPECT_EQ(out.size(), 32);
}

TEST(KdbxCrypto, SecureZeroEmpties) {
    QByteArray a("secret");
    KdbxSecureZero(a);
    // The call leaves the array empty, not merely filled with zero bytes.
    EXPECT_TRUE(a.isEmpty());
}

TEST(KdbxCrypto, GunzipFormsAndCap) {
    // gzip -c of "hola\n" with a file name in the header (flag 0x08).
    const QByteArray gz = hex("1f8b08083a981d6b00037800cbc8cf49e4020078addbd105000000");
    QByteArray out;
    // The optional file-name field in the header is skipped, so the payload after it inflates.
    ASSERT_TRUE(TryGunzipBytes(gz, out, 1024));
    EXPECT_EQ(out, "hola\n");
    // The trailer is not checked.
    QByteArray badCrc = gz;
    // Changes a byte inside the CRC32 that begins the 8-byte trailer.
    badCrc[badCrc.size() - 6] = '\x00';
    ASSERT_TRUE(TryGunzipBytes(badCrc, out, 1024));
    EXPECT_EQ(out, "hola\n");
    // zlib-wrapped and raw deflate.
    ASSERT_TRUE(TryGunzipBytes(qCompress(QByteArray("zlib data")).mid(4), out, 1024));
    EXPECT_EQ(out, "zlib data");
    ASSERT_TRUE(TryGunzipBytes(hex("cbc8cf49e40200"), out, 1024));
    EXPECT_EQ(out, "hola\n");
    // Empty input succeeds with empty output.
    EXPECT_TRUE(TryGunzipBytes(QByteArray(), out, 1024));
    EXPECT_TRUE(out.isEmpty());
    // Data in none of the three accepted forms is refused.
    EXPECT_FALSE(TryGunzipBytes("not compressed at all", out, 1024));
    // A bomb stops at the cap.
    const QByteArray big = qCompress(QByteArray(1 << 20, 'a')).mid(4);
    // Inflating 1 MiB of output against a 1000-byte cap fails and clears out. A cap of exactly 1
    // << 20 succeeds, so output equal to the cap is allowed.
    EXPECT_FALSE(TryGunzipBytes(big, out, 1000));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(TryGunzipBytes(big, out, 1 << 20));
}

} // namespace
