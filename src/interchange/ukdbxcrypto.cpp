/*
 * Wraps Botan, the reference Argon2 library and zlib behind QByteArray functions for the KDBX
 * reader: SHA and BLAKE2b hashes, HMAC, AES-CBC decryption, the AES key transformation, the
 * ChaCha20 and Salsa20 keystreams, Argon2, and a decompressor that tries gzip, then zlib, then raw
 * deflate. Each call creates its own cipher or hash object, so calls share no state and need no
 * order. Library exceptions are caught inside and become an empty array or false. Most byte
 * outputs are scrubbed before work starts, so a failure does not leave older data in them.
 */
#include "interchange/ukdbxcrypto.h"

#include <argon2.h>
#include <botan/argon2.h>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
#include <botan/stream_cipher.h>
#include <zlib.h>

#include <QThread>
#include <algorithm>
#include <memory>

namespace {

// Byte views for Botan and zlib. The const overload only reads; the non-const one below goes
// through QByteArray::data(), which detaches a shared array so writes land in this array's own
// buffer.
const uint8_t* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const uint8_t*>(a.constData());
}
uint8_t* bytesOf(QByteArray& a) {
    return reinterpret_cast<uint8_t*>(a.data());
}

// Feeds every part to one hash object in list order, so the digest equals that of their
// concatenation: parts "ab" and "c" hash like "abc". The output size comes from the algorithm, for
// example 32 bytes for SHA-256 and 64 for SHA-512. Any exception, including an algorithm name
// Botan does not know, gives an empty array, which callers must read as failure.
QByteArray hashParts(const char* algo, const QList<QByteArray>& parts) {
    try {
        auto h = Botan::HashFunction::create_or_throw(algo);
        for (const QByteArray& p : parts)
            h->update(bytesOf(p), static_cast<size_t>(p.size()));
        QByteArray out(static_cast<qsizetype>(h->output_length()), '\0');
        h->final(bytesOf(out));
        return out;
    } catch (...) {
        return {};
    }
}

} // namespace

// A null address or a zero length does nothing; otherwise Botan writes zeros in a way the compiler
// may not optimise away.
void SecureZeroMem(void* address, std::size_t length) {
    if (address && length) Botan::secure_scrub_memory(address, length);
}

void KdbxSecureZero(QByteArray& data) {
    // Non-const data() detaches a shared array first, so only this array's bytes are zeroed and
    // other copies keep theirs; clear() then leaves it empty, including when it was already empty.
    if (!data.isEmpty()) SecureZeroMem(data.data(), static_cast<std::size_t>(data.size()));
    data.clear();
}

QByteArray KdbxSha256(const QByteArray& data) {
    return hashParts("SHA-256", {data});
}
QByteArray KdbxSha512(const QByteArray& data) {
    return hashParts("SHA-512", {data});
}
QByteArray KdbxSha256Parts(const QList<QByteArray>& parts) {
    return hashParts("SHA-256", parts);
}
QByteArray KdbxSha512Parts(const QList<QByteArray>& parts) {
    return hashParts("SHA-512", parts);
}

// The output is always 32 bytes. A key of any length, including zero, goes to set_key unchanged.
// Any exception gives an empty array instead.
QByteArray KdbxHmacSha256(const QByteArray& key, const QByteArray& data) {
    try {
        auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
        mac->set_key(bytesOf(key), static_cast<size_t>(key.size()));
        mac->update(bytesOf(data), static_cast<size_t>(data.size()));
        QByteArray out(32, '\0');
        mac->final(bytesOf(out));
        return out;
    } catch (...) {
        return {};
    }
}

bool KdbxAes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher,
                          QByteArray& plain) {
    // Emptying plain first means that every false return leaves it empty.
    KdbxSecureZero(plain);
    if (key.size() != 32 || iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0) return false;
    // The ciphertext is copied into a secure_vector, which Botan zeroes when it is released,
    // because finish decrypts in place.
    Botan::secure_vector<uint8_t> buf(bytesOf(cipher), bytesOf(cipher) + cipher.size());
    try {
        auto mode = Botan::Cipher_Mode::create_or_throw("AES-256/CBC/PKCS7", Botan::DECRYPTION);
        mode->set_key(bytesOf(key), 32);
        mode->start(bytesOf(iv), 16);
        // finish decrypts the whole buffer and strips the PKCS#7 padding, which shrinks it: 32
        // bytes of ciphertext whose last block is a full padding block come back as 16 bytes.
        mode->finish(buf);
    } catch (...) {
        return false; // wrong key or damaged data: the padding check fails
    }
    plain = QByteArray(reinterpret_cast<const char*>(buf.data()), static_cast<qsizetype>(buf.size()));
    return true;
}

bool KdbxAes256EcbEncryptBlock(const QByteArray& key, const QByteArray& blockIn, QByteArray& blockOut) {
    // Sizes are checked before Botan is involved. blockOut is emptied only on failure; on success
    // the temporary below replaces it.
    if (key.size() != 32 || blockIn.size() != 16) {
        KdbxSecureZero(blockOut);
        return false;
    }
    try {
        auto aes = Botan::BlockCipher::create_or_throw("AES-256");
        aes->set_key(bytesOf(key), 32);
        QByteArray out(16, '\0');
        aes->encrypt(bytesOf(blockIn), bytesOf(out)); // blockIn may be blockOut itself
        blockOut = out;
        return true;
    } catch (...) {
        KdbxSecureZero(blockOut);
        return false;
    }
}

bool KdbxAesKdf(const QByteArray& compositeKey, const QByteArray& transformSeed, quint64 rounds,
                QByteArray& transformedKey) {
    KdbxSecureZero(transformedKey);
    if (compositeKey.size() != 32 || transformSeed.size() != 32) return false;
    // The 32-byte state holds the two 16-byte blocks that encrypt_n transforms in place on every
    // round. With rounds equal to 0 the result is just SHA-256 of the composite key.
    Botan::secure_vector<uint8_t> state(bytesOf(compositeKey), bytesOf(compositeKey) + 32);
    try {
        // One keyed cipher for all rounds; both halves go through one call so that the two
        // independent chains share the pipeline.
        auto aes = Botan::BlockCipher::create_or_throw("AES-256");
        aes->set_key(bytesOf(transformSeed), 32);
        for (quint64 r = 0; r < rounds; ++r)
            aes->encrypt_n(state.data(), state.data(), 2);
        auto h = Botan::HashFunction::create_or_throw("SHA-256");
        h->update(state);
        QByteArray out(32, '\0');
        h->final(bytesOf(out));
        transformedKey = out;
    } catch (...) {
        return false;
    }
    // transformedKey was emptied on entry, so a failed step yields false with an empty key.
    return transformedKey.size() == 32;
}

void KdbxChaCha20Xor(const QByteArray& key, const QByteArray& nonce, quint32 initialCounter,
                     QByteArray& data) {
    // Wrong sizes or empty data return without touching data; there is no error signal, so callers
    // must pass the right sizes.
    if (key.size() != 32 || nonce.size() != 12 || data.isEmpty()) return;
    try {
        auto c = Botan::StreamCipher::create_or_throw("ChaCha(20)");
        c->set_key(bytesOf(key), 32);
        uint8_t* p = bytesOf(data);
        quint64 left = static_cast<quint64>(data.size());
        quint64 counter = initialCounter;
        while (left > 0) {
            // The block counter is 32 bits and wraps; the library would carry into the nonce.
            const quint64 blocksToWrap = (quint64(1) << 32) - counter;
            // Example: with counter 0xFFFFFFFE, blocksToWrap is 2, so the first chunk covers at
            // most 128 bytes and the loop continues at block 0 with the same nonce. From counter 0
            // one chunk covers 2^32 blocks, so the loop runs at most twice.
            const quint64 chunk = std::min<quint64>(left, blocksToWrap * 64);
            c->set_iv(bytesOf(nonce), 12);
            // seek takes a byte offset, so the block number is multiplied by 64; set_iv is
            // repeated each pass so that every seek starts from a freshly set nonce.
            c->seek(counter * 64);
            c->cipher1(p, static_cast<size_t>(chunk));
            p += chunk;
            left -= chunk;
            counter = 0;
        }
    } catch (...) {
    }
}

void KdbxSalsa20Xor(const QByteArray& key, const QByteArray& nonce, QByteArray& data) {
    // Same size rules as the ChaCha20 routine; the keystream starts at block 0, and a library
    // exception is swallowed.
    if (key.size() != 32 || nonce.size() != 8 || data.isEmpty()) return;
    try {
        auto c = Botan::StreamCipher::create_or_throw("Salsa20");
        c->set_key(bytesOf(key), 32);
        c->set_iv(bytesOf(nonce), 8);
        c->cipher1(bytesOf(data), static_cast<size_t>(data.size()));
    } catch (...) {
    }
}

QByteArray Blake2bHash(const QByteArray& data, int digestLen) {
    // digestLen is in bytes while Botan names the size in bits, so 32 becomes BLAKE2b(256).
    if (digestLen < 1 || digestLen > 64) return {};
    return hashParts(QStringLiteral("BLAKE2b(%1)").arg(digestLen * 8).toLatin1().constData(), {data});
}

QByteArray Blake2bLong(int outLen, const QByteArray& data) {
    if (outLen < 1) return {};
    // The requested length goes first as a 4-byte little-endian prefix: 100 becomes 64 00 00 00.
    QByteArray lenLe(4, '\0');
    for (int i = 0; i < 4; ++i)
        lenLe[i] = static_cast<char>((static_cast<quint32>(outLen) >> (8 * i)) & 0xFF);
    // Up to 64 bytes, one BLAKE2b with that digest size over the prefix and the data is the whole
    // result.
    if (outLen <= 64)
        return hashParts(QStringLiteral("BLAKE2b(%1)").arg(outLen * 8).toLatin1().constData(), {lenLe, data});
    // Example outLen 100: r = 131 / 32 - 2 = 2. The first 512-bit hash gives 32 bytes, the loop
    // adds 32 more from the hash of the previous one, and the last step hashes again to 100 - 64 =
    // 36 bytes, 100 in total. For outLen 65, r is 1, the loop does not run and the tail is 33
    // bytes.
    const int r = (outLen + 31) / 32 - 2;
    QByteArray out;
    out.reserve(outLen);
    QByteArray v = hashParts("BLAKE2b(512)", {lenLe, data});
    out.append(v.constData(), 32);
    for (int i = 2; i <= r; ++i) {
        QByteArray next = hashParts("BLAKE2b(512)", {v});
        KdbxSecureZero(v);
        v = next;
        out.append(v.constData(), 32);
    }
    QByteArray last = Blake2bHash(v, outLen - 32 * r);
    KdbxSecureZero(v);
    out.append(last);
    KdbxSecureZero(last);
    return out;
}

bool KdbxArgon2(int type, const QByteArray& password, const QByteArray& salt, qint32 iterations,
                qint32 memoryBytes, qint32 parallelism, qint32 outLen, QByteArray& derived,
                const QByteArray& secret, const QByteArray& associatedData) {
    KdbxSecureZero(derived);
    // derived was emptied above, so every false return leaves it empty.
    if (type < 0 || type > 2 || iterations < 1 || parallelism < 1 || outLen < 4) return false;
    // At least 8 KiB per lane, in whole KiB. Example: 64 MiB is 67108864 bytes, giving m_cost
    // 65536 KiB; with parallelism 4 the minimum is 32768 bytes.
    if (static_cast<qint64>(memoryBytes) < static_cast<qint64>(parallelism) * 8192 || memoryBytes % 1024 != 0)
        return false;
    const quint32 memKiB = static_cast<quint32>(memoryBytes) / 1024;
    QByteArray out(outLen, '\0');
    // The reference library is used when the salt reaches its minimum length and the lane count is
    // within its limit; other cases fall to Botan below.
    if (salt.size() >= ARGON2_MIN_SALT_LENGTH && parallelism <= static_cast<qint32>(ARGON2_MAX_LANES)) {
        // The reference library runs the lanes of each slice in parallel threads.
        QByteArray pwd = password; // the library wants writable buffers
        pwd.detach();
        QByteArray sal = salt;
        sal.detach();
        QByteArray sec = secret;
        sec.detach();
        QByteArray ad = associatedData;
        ad.detach();
        argon2_context ctx{};
        ctx.out = bytesOf(out);
        ctx.outlen = static_cast<uint32_t>(outLen);
        // An empty buffer is passed as a null pointer with length 0.
        ctx.pwd = pwd.isEmpty() ? nullptr : bytesOf(pwd);
        ctx.pwdlen = static_cast<uint32_t>(pwd.size());
        ctx.salt = bytesOf(sal);
        ctx.saltlen = static_cast<uint32_t>(sal.size());
        ctx.secret = sec.isEmpty() ? nullptr : bytesOf(sec);
        ctx.secretlen = static_cast<uint32_t>(sec.size());
        ctx.ad = ad.isEmpty() ? nullptr : bytesOf(ad);
        ctx.adlen = static_cast<uint32_t>(ad.size());
        ctx.t_cost = static_cast<uint32_t>(iterations);
        ctx.m_cost = memKiB;
        ctx.lanes = static_cast<uint32_t>(parallelism);
        // Threads are capped by the lane count and at least 1: with 8 ideal threads and
        // parallelism 2, two threads run.
        ctx.threads = static_cast<uint32_t>(std::clamp(QThread::idealThreadCount(), 1, parallelism));
        ctx.version = ARGON2_VERSION_13;
        ctx.flags = ARGON2_DEFAULT_FLAGS;
        const int rc = argon2_ctx(&ctx, static_cast<argon2_type>(type));
        KdbxSecureZero(pwd);
        KdbxSecureZero(sec);
        if (rc != ARGON2_OK) {
            KdbxSecureZero(out);
            return false;
        }
    } else if (secret.isEmpty() && associatedData.isEmpty()) {
        // Salts shorter than the reference library allows still follow the standard.
        try {
            // Indexed by type, which was checked to be 0..2, in the same order as TKdbxArgon2Type.
            const char* names[] = {"Argon2d", "Argon2i", "Argon2id"};
            auto fam = Botan::PasswordHashFamily::create_or_throw(names[type]);
            auto ph =
                fam->from_params(memKiB, static_cast<size_t>(iterations), static_cast<size_t>(parallelism));
            ph->derive_key(bytesOf(out), static_cast<size_t>(outLen), password.constData(),
                           static_cast<size_t>(password.size()), bytesOf(salt),
                           static_cast<size_t>(salt.size()));
        } catch (...) {
            KdbxSecureZero(out);
            return false;
        }
    } else {
        // A short salt combined with a secret or associated data has no path and fails.
        return false;
    }
    derived = out;
    // The size check also catches a library that wrote fewer bytes than asked.
    return derived.size() == outLen;
}

namespace {

enum class InflateMode { Raw, Zlib };
enum class InflateResult { Ok, Bad, TooLarge };

// Inflates one stream in 4 KiB pieces and reports TooLarge as soon as the output would pass
// maxOut, so an oversized stream is never fully expanded.
InflateResult inflateBytes(const uint8_t* in, qsizetype inLen, InflateMode mode, QByteArray& out,
                           qint64 maxOut) {
    KdbxSecureZero(out);
    // avail_in is a 32-bit count, so a larger input is rejected before zlib sees it.
    if (inLen < 0 || static_cast<quint64>(inLen) > 0xFFFFFFFFull) return InflateResult::Bad;
    z_stream zs{};
    // Negative window bits make zlib read raw deflate with no header; positive bits expect a zlib
    // header and check its trailer.
    if (inflateInit2(&zs, mode == InflateMode::Raw ? -MAX_WBITS : MAX_WBITS) != Z_OK)
        return InflateResult::Bad;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inLen); // inputs stay far below 4 GiB (file read whole)
    QByteArray result;
    char piece[4096];
    int rc = Z_OK;
    InflateResult outcome = InflateResult::Bad;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(piece);
        zs.avail_out = sizeof piece;
        rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype got = static_cast<qsizetype>(sizeof piece - zs.avail_out);
        if (got > 0) {
            // Example: with maxOut 10000, two pieces give 8192 bytes and a third full piece would
            // make 12288, so the result is TooLarge.
            if (result.size() + got > maxOut) {
                outcome = InflateResult::TooLarge;
                break;
            }
            result.append(piece, got);
        }
        if (rc == Z_STREAM_END) {
            outcome = InflateResult::Ok;
            break;
        }
        if (rc != Z_OK) break; // data error, or the input ended before the stream did
    }
    inflateEnd(&zs);
    // The stack buffer held decompressed data, so it is scrubbed on every path, as is the partial
    // result on failure.
    SecureZeroMem(piece, sizeof piece);
    if (outcome != InflateResult::Ok) {
        KdbxSecureZero(result);
        return outcome;
    }
    out = result;
    return outcome;
}

// Length of a gzip member header, or -1 when the data does not start with a usable one.
qsizetype skipGzipHeader(const QByteArray& d) {
    const auto* p = bytesOf(d);
    const qsizetype n = d.size();
    // Needs the gzip magic bytes and compression method 8 within a fixed 10-byte header.
    if (n < 10 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 0x08) return -1;
    const uint8_t flags = p[3];
    qsizetype pos = 10;
    if (flags & 0x04) {
        if (n < 12) return -1;
        // The extra field is skipped by its 2-byte little-endian length.
        pos += 2 + (p[10] | (p[11] << 8));
    }
    auto skipZeroTerminated = [&]() {
        while (pos < n && p[pos] != 0)
            ++pos;
        ++pos;
    };
    // Name and comment are zero-terminated strings; the flag 0x02 adds a 2-byte header CRC.
    if (flags & 0x08) skipZeroTerminated();
    if (flags & 0x10) skipZeroTerminated();
    if (flags & 0x02) pos += 2;
    // A header that runs to or past the end leaves no deflate data, so it counts as no header.
    return pos < n ? pos : -1;
}

} // namespace

bool TryGunzipBytes(const QByteArray& input, QByteArray& output, qint64 maxOut, bool* capExceeded) {
    KdbxSecureZero(output);
    if (capExceeded) *capExceeded = false;
    // Empty input succeeds with empty output.
    if (input.isEmpty()) return true;
    bool tooLarge = false;
    // One form after the other; the data counts as too large when a form inflated it beyond the cap.
    auto attempt = [&](const uint8_t* in, qsizetype len, InflateMode mode) {
        const InflateResult r = inflateBytes(in, len, mode, output, maxOut);
        if (r == InflateResult::TooLarge) tooLarge = true;
        return r == InflateResult::Ok;
    };
    bool ok = false;
    const qsizetype hdr = skipGzipHeader(input);
    if (hdr >= 0) {
        const qsizetype rest = input.size() - hdr;
        const qsizetype len = rest > 8 ? rest - 8 : rest; // CRC-32 and length are not checked
        ok = attempt(bytesOf(input) + hdr, len, InflateMode::Raw);
    }
    // Short-circuit evaluation tries the zlib and raw forms only when the previous form failed;
    // each attempt empties output first.
    ok = ok || attempt(bytesOf(input), input.size(), InflateMode::Zlib) ||
         attempt(bytesOf(input), input.size(), InflateMode::Raw);
    // capExceeded is set only when every form failed and at least one of them hit the cap.
    if (!ok && capExceeded) *capExceeded = tooLarge;
    return ok;
}
