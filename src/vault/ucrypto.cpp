#include "vault/ucrypto.h"

#include "base/ovlang.h"
#include "base/uatomicfile.h"
#include "base/ufilestamp.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <botan/aead.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <botan/system_rng.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <thread>
#include <utility>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

namespace {

bool& randomBytesFailure() {
    static bool fail = false;
    return fail;
}

const uint8_t* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// A file error as the administrator reads it (FileErrorText); callers show the text as it is.
[[noreturn]] void throwFileError(const char* sentence, const QString& path, const QString& reason) {
    throw EVaultFileError(FileErrorText(sentence, path, reason).toStdString());
}

// Pieces of this size are encrypted and written (or read and decrypted) one after the other, so each
// stays in the processor's cache between the cipher and the copy to or from the file.
constexpr size_t kPiece = size_t(1) << 20;

std::unique_ptr<Botan::AEAD_Mode> startGcm(Botan::Cipher_Dir dir, const uint8_t* key, size_t keyLen,
                                           const uint8_t* nonce) {
    auto m = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", dir);
    m->set_key(key, keyLen);
    m->start(nonce, size_t(C_NONCE_LEN));
    return m;
}

// Runs n bytes through the cipher piece by piece: each piece is copied from src to dest(offset) (unless
// that is where it already is), transformed in place there and handed to sink(piece, length) in order.
// The last bytes that do not fill the cipher's granularity go to finish() with `tail`: on encryption
// tail then holds their ciphertext followed by the tag; on decryption tail must hold the tag and then
// holds their plaintext. Throws on a cipher failure (a wrong tag included) and whatever sink throws.
// With srcHash, the source bytes are hashed too, each piece before it is transformed.
template <typename Dest, typename Sink>
void gcmPieces(Botan::AEAD_Mode& m, const uint8_t* src, size_t n, Dest dest,
               Botan::secure_vector<uint8_t>& tail, Sink sink, Botan::HashFunction* srcHash = nullptr) {
    const size_t g = std::max<size_t>(1, m.update_granularity());
    const size_t piece = std::max(g, kPiece / g * g);
    const size_t bulk = n / g * g;
    for (size_t off = 0; off < bulk;) {
        const size_t len = std::min(piece, bulk - off);
        uint8_t* p = dest(off);
        if (srcHash) srcHash->update(src + off, len);
        if (p != src + off) std::memcpy(p, src + off, len);
        m.process(p, len);
        sink(p, len);
        off += len;
    }
    if (srcHash) srcHash->update(src + bulk, n - bulk);
    tail.insert(tail.begin(), src + bulk, src + n);
    m.finish(tail);
}

// The SHA-256 of a buffer, computed on a second core while the caller still fills it (an open
// decrypting piece by piece) or reads it (a save encrypting a copy of each piece): the digest that the
// vault keeps of its image then adds little to the time of an open or a save. Below a few pieces a
// thread is not worth it and the caller hashes as it goes.
class TDigestFollower {
public:
    static constexpr size_t kWorthIt = 4 * kPiece;

    TDigestFollower(const uint8_t* data, size_t total)
        : m_data(data), m_total(total), m_hash(Botan::HashFunction::create_or_throw("SHA-256")),
          m_thread([this] { Run(); }) {}
    ~TDigestFollower() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_abort = true;
        }
        m_cv.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }
    TDigestFollower(const TDigestFollower&) = delete;
    TDigestFollower& operator=(const TDigestFollower&) = delete;

    // The first upTo bytes hold their final values.
    void Ready(size_t upTo) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ready = std::min(upTo, m_total);
        }
        m_cv.notify_one();
    }
    // Waits for the whole buffer to be hashed.
    QByteArray Finish() {
        Ready(m_total);
        m_thread.join();
        const auto d = m_hash->final();
        return QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
    }

private:
    void Run() {
        size_t done = 0;
        while (done < m_total) {
            size_t upTo;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] { return m_abort || m_ready > done; });
                if (m_abort) return;
                upTo = m_ready;
            }
            m_hash->update(m_data + done, upTo - done);
            done = upTo;
        }
    }

    const uint8_t* m_data;
    const size_t m_total;
    std::unique_ptr<Botan::HashFunction> m_hash;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    size_t m_ready = 0;
    bool m_abort = false;
    std::thread m_thread; // last: starts once the members above exist
};

// Destinations of gcmPieces: a buffer of the full length, or one piece-sized buffer used again and again.
auto into(uint8_t* dst) {
    return [dst](size_t off) { return dst + off; };
}
auto through(uint8_t* piece) {
    return [piece](size_t) { return piece; };
}
const auto noSink = [](const uint8_t*, size_t) {};

void putU16LE(uint8_t* out, int v) {
    out[0] = uint8_t(v & 0xFF);
    out[1] = uint8_t((v >> 8) & 0xFF);
}

constexpr int kHeaderLen = 4 + 2 + C_SALT_LEN + C_NONCE_LEN;

// Salt, key and nonce of a new container, and its 34 header bytes.
struct TNewContainer {
    uint8_t Header[kHeaderLen];
    TSecureBytes Key;
    // False for a magic that is not 4 characters, a failing generator or a failed key derivation.
    bool Start(const QString& magic, const QString& password) {
        const QByteArray magicBytes = magic.toLatin1();
        if (magic.size() != 4 || magicBytes.size() != 4) return false;
        const QByteArray salt = RandomBytes(C_SALT_LEN);
        if (salt.size() != C_SALT_LEN) return false;
        Key = DeriveKeyFromPassword(salt, password);
        if (Key.size() != size_t(C_KEY_LEN)) return false;
        const QByteArray nonce = RandomBytes(C_NONCE_LEN);
        if (nonce.size() != C_NONCE_LEN) return false;
        std::memcpy(Header, magicBytes.constData(), 4);
        putU16LE(Header + 4, C_VAULT_VERSION);
        std::memcpy(Header + 6, salt.constData(), size_t(C_SALT_LEN));
        std::memcpy(Header + 6 + C_SALT_LEN, nonce.constData(), size_t(C_NONCE_LEN));
        return true;
    }
    std::unique_ptr<Botan::AEAD_Mode> Cipher() const {
        return startGcm(Botan::ENCRYPTION, Key.data(), Key.size(), Header + 6 + C_SALT_LEN);
    }
};

// Checks the header of a container (magic of either kind in any letter case, version 1) and derives
// its key. magicFound gets the magic as stored once it is known.
bool openHeader(const uint8_t* header, const QString& password, TSecureBytes& key, QString* magicFound) {
    const QString magic = QString::fromLatin1(reinterpret_cast<const char*>(header), 4);
    if (magic.compare(QLatin1String(C_VAULT_MAGIC), Qt::CaseInsensitive) != 0 &&
        magic.compare(QLatin1String(C_XML_EXPORT_MAGIC), Qt::CaseInsensitive) != 0)
        return false;
    if (magicFound) *magicFound = magic;
    const int version = int(header[4]) | (int(header[5]) << 8);
    if (version != C_VAULT_VERSION) return false;
    key = DeriveKeyFromPassword(QByteArray(reinterpret_cast<const char*>(header + 6), C_SALT_LEN), password);
    return key.size() == size_t(C_KEY_LEN);
}

bool gcmEncrypt(const uint8_t* key, size_t keyLen, const QByteArray& plain, QByteArray& nonce,
                QByteArray& cipher, QByteArray& tag) {
    nonce.clear();
    cipher.clear();
    tag.clear();
    if (keyLen != size_t(C_KEY_LEN)) return false;
    const QByteArray n = RandomBytes(C_NONCE_LEN);
    if (n.size() != C_NONCE_LEN) return false;
    try {
        auto enc = startGcm(Botan::ENCRYPTION, key, keyLen, bytesOf(n));
        QByteArray out(plain.size(), Qt::Uninitialized);
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        Botan::secure_vector<uint8_t> tail;
        gcmPieces(*enc, bytesOf(plain), size_t(plain.size()), into(dst), tail, noSink);
        const size_t rest = tail.size() - size_t(C_TAG_LEN);
        std::memcpy(dst + (size_t(plain.size()) - rest), tail.data(), rest);
        tag = QByteArray(reinterpret_cast<const char*>(tail.data() + rest), C_TAG_LEN);
        cipher = std::move(out);
        nonce = n;
        return true;
    } catch (...) {
        cipher.clear();
        tag.clear();
        return false;
    }
}

bool gcmDecrypt(const uint8_t* key, size_t keyLen, const QByteArray& nonce, const QByteArray& cipher,
                const QByteArray& tag, QByteArray& plain) {
    plain.clear();
    if (keyLen != size_t(C_KEY_LEN) || nonce.size() != C_NONCE_LEN || tag.size() != C_TAG_LEN) return false;
    QByteArray out(cipher.size(), Qt::Uninitialized);
    try {
        auto dec = startGcm(Botan::DECRYPTION, key, keyLen, bytesOf(nonce));
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        Botan::secure_vector<uint8_t> tail(bytesOf(tag), bytesOf(tag) + C_TAG_LEN);
        gcmPieces(*dec, bytesOf(cipher), size_t(cipher.size()), into(dst), tail, noSink);
        std::memcpy(dst + (size_t(cipher.size()) - tail.size()), tail.data(), tail.size());
        plain = std::move(out);
        return true;
    } catch (...) {
        WipeBytes(out); // unauthenticated plaintext
        plain.clear();
        return false;
    }
}

// The vault's files go through the program's atomic writer; its failures reach the vault's callers
// as EVaultFileError, whose text is the writer's whole message.
class TVaultFileWriter {
public:
    TVaultFileWriter(const QString& fileName, bool ownerOnlyWhenNew) : m_file(fileName, ownerOnlyWhenNew) {
        if (!m_file.Open()) fail();
    }
    void Write(const uint8_t* data, size_t n) {
        if (!m_file.Write(reinterpret_cast<const char*>(data), qint64(n))) fail();
    }
    void Commit(TFileStamp* written) {
        if (!m_file.Commit(written)) fail();
    }

private:
    [[noreturn]] void fail() { throw EVaultFileError(m_file.Error().toStdString()); }
    TAtomicFile m_file;
};

// Encrypts n bytes from src into a container written atomically over fileName. With inPlace the
// bytes at src are overwritten with their ciphertext; otherwise they go through one piece-sized buffer.
// False when the crypto fails (nothing written; in place, src may then hold a part in the clear);
// file errors throw.
bool encryptToFile(const QString& fileName, uint8_t* src, size_t n, bool inPlace, const QString& password,
                   const QString& magic, TFileStamp* written, TContainerFacts* facts = nullptr) {
    TNewContainer c;
    if (!c.Start(magic, password)) return false;
    std::unique_ptr<Botan::AEAD_Mode> enc;
    std::unique_ptr<Botan::HashFunction> hash;
    // The source stays as it is when it is not encrypted in place: it is hashed beside the cipher.
    std::unique_ptr<TDigestFollower> follower;
    try {
        enc = c.Cipher();
        if (facts && !inPlace && n >= TDigestFollower::kWorthIt)
            follower = std::make_unique<TDigestFollower>(src, n);
        else if (facts)
            hash = Botan::HashFunction::create_or_throw("SHA-256");
    } catch (...) {
        return false;
    }
    if (follower) follower->Ready(n);
    TVaultFileWriter file(fileName, true);
    file.Write(c.Header, sizeof c.Header);
    Botan::secure_vector<uint8_t> tail;
    auto sink = [&](const uint8_t* piece, size_t len) { file.Write(piece, len); };
    try {
        if (inPlace) {
            gcmPieces(*enc, src, n, into(src), tail, sink, hash.get());
        } else {
            Botan::secure_vector<uint8_t> piece(std::min(n, kPiece));
            gcmPieces(*enc, src, n, through(piece.data()), tail, sink, hash.get());
        }
    } catch (const EVaultFileError&) {
        throw;
    } catch (...) {
        return false;
    }
    const size_t rest = tail.size() - size_t(C_TAG_LEN);
    if (inPlace && rest > 0) std::memcpy(src + n - rest, tail.data(), rest);
    file.Write(tail.data(), tail.size());
    file.Commit(written);
    if (facts) {
        facts->Header = QByteArray(reinterpret_cast<const char*>(c.Header), kHeaderLen);
        if (follower) {
            facts->PlainDigest = follower->Finish();
        } else {
            const auto d = hash->final();
            facts->PlainDigest = QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
        }
    }
    return true;
}

// Opens a file for reading: false when it does not exist, EVaultFileError when it cannot be opened.
// stamp gets the stamp of the file that is open, also when another program replaces the path meanwhile.
bool openForReading(QFile& f, QIODevice::OpenMode extraMode, TFileStamp* stamp) {
    if (stamp) *stamp = TFileStamp();
    const QString fileName = f.fileName();
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return false;
    if (!f.open(QIODevice::ReadOnly | extraMode))
        throwFileError(OV_TR("No se puede abrir el fichero %1: %2"), fileName, f.errorString());
    if (stamp) {
        *stamp = FileStampOfHandle(f.handle());
        if (!stamp->Valid) *stamp = FileStampOfPath(fileName);
    }
    return true;
}

// Reads a container file and decrypts its ciphertext, piece by piece as it is read, into the n bytes
// that reserve(n) provides once the size is known. False for a missing, short, foreign or damaged
// file or a wrong password (the destination may then hold unauthenticated bytes: the caller wipes
// it); read errors throw EVaultFileError.
// With a reserve that gives null for every n > 0 the pieces go through one piece-sized buffer instead
// (only the facts are wanted). facts gets the header and the digest of the plaintext.
template <typename Reserve>
bool decryptFile(const QString& fileName, const QString& password, Reserve reserve, QString* magicFound,
                 TFileStamp* stamp, TContainerFacts* facts = nullptr, bool throughPiece = false) {
    if (magicFound) magicFound->clear();
    QFile f(fileName);
    if (!openForReading(f, QIODevice::Unbuffered, stamp)) return false;
    auto readExactly = [&](uint8_t* to, size_t len) {
        for (size_t done = 0; done < len;) {
            const qint64 r = f.read(reinterpret_cast<char*>(to) + done, qint64(len - done));
            if (r <= 0)
                throwFileError(OV_TR("No se puede leer el fichero %1: %2"), fileName, f.errorString());
            done += size_t(r);
        }
    };
    const qint64 size = f.size();
    if (size < C_CONTAINER_OVERHEAD) return false;
    uint8_t header[kHeaderLen];
    readExactly(header, sizeof header);
    TSecureBytes key;
    if (!openHeader(header, password, key, magicFound)) return false;
    const size_t n = size_t(size - C_CONTAINER_OVERHEAD);
    Botan::secure_vector<uint8_t> pieceBuf;
    uint8_t* dst = nullptr;
    if (!throughPiece) {
        dst = reserve(n);
        if (!dst && n > 0) throw std::bad_alloc();
    }
    bool ok = false;
    try {
        auto dec = startGcm(Botan::DECRYPTION, key.data(), key.size(), header + 6 + C_SALT_LEN);
        std::unique_ptr<Botan::HashFunction> hash;
        // A plaintext that stays in place is hashed beside the decryption, a piece behind it.
        std::unique_ptr<TDigestFollower> follower;
        if (facts && !throughPiece && n >= TDigestFollower::kWorthIt)
            follower = std::make_unique<TDigestFollower>(dst, n);
        else if (facts)
            hash = Botan::HashFunction::create_or_throw("SHA-256");
        // Each piece is read into its place and decrypted there while it is still in the cache.
        const size_t g = std::max<size_t>(1, dec->update_granularity());
        const size_t bulk = n / g * g;
        const size_t piece = std::max(g, kPiece / g * g);
        if (throughPiece) pieceBuf.resize(std::min(piece, bulk));
        for (size_t off = 0; off < bulk; off += piece) {
            const size_t len = std::min(piece, bulk - off);
            uint8_t* at = throughPiece ? pieceBuf.data() : dst + off;
            readExactly(at, len);
            dec->process(at, len);
            if (hash) hash->update(at, len);
            if (follower) follower->Ready(off + len);
        }
        Botan::secure_vector<uint8_t> tail(n - bulk + size_t(C_TAG_LEN));
        readExactly(tail.data(), tail.size());
        dec->finish(tail); // throws on a wrong tag
        if (!tail.empty() && !throughPiece) std::memcpy(dst + bulk, tail.data(), tail.size());
        if (facts) {
            facts->Header = QByteArray(reinterpret_cast<const char*>(header), kHeaderLen);
            if (follower) {
                facts->PlainDigest = follower->Finish();
            } else {
                hash->update(tail.data(), tail.size());
                const auto d = hash->final();
                facts->PlainDigest = QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
            }
        }
        ok = true;
    } catch (const EVaultFileError&) {
        throw;
    } catch (...) {
        ok = false;
    }
    if (!ok && magicFound) magicFound->clear();
    return ok;
}

} // namespace

QByteArray Sha256Bytes(const QByteArray& data) {
    try {
        auto h = Botan::HashFunction::create_or_throw("SHA-256");
        h->update(bytesOf(data), size_t(data.size()));
        const auto d = h->final();
        return QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
    } catch (...) {
        return {};
    }
}

QString BytesToHex(const QByteArray& data) {
    return QString::fromLatin1(data.toHex().toUpper());
}

TSecureBytes DeriveKeyFromPassword(const QByteArray& salt, const QString& password) {
    try {
        auto h = Botan::HashFunction::create_or_throw("SHA-256");
        h->update(bytesOf(salt), size_t(salt.size()));
        QByteArray pw = password.toUtf8();
        h->update(bytesOf(pw), size_t(pw.size()));
        WipeBytes(pw);
        return h->final();
    } catch (...) {
        return {};
    }
}

QByteArray RandomBytes(int count) {
    if (count < 1 || randomBytesFailure()) return {};
    try {
        QByteArray out(count, Qt::Uninitialized);
        Botan::system_rng().randomize(reinterpret_cast<uint8_t*>(out.data()), size_t(count));
        return out;
    } catch (...) {
        return {};
    }
}

bool AesGcmEncrypt(const TSecureBytes& key, const QByteArray& plain, QByteArray& nonce, QByteArray& cipher,
                   QByteArray& tag) {
    return gcmEncrypt(key.data(), key.size(), plain, nonce, cipher, tag);
}

bool AesGcmDecrypt(const TSecureBytes& key, const QByteArray& nonce, const QByteArray& cipher,
                   const QByteArray& tag, QByteArray& plain) {
    return gcmDecrypt(key.data(), key.size(), nonce, cipher, tag, plain);
}

bool AesGcmEncrypt(const QByteArray& key, const QByteArray& plain, QByteArray& nonce, QByteArray& cipher,
                   QByteArray& tag) {
    return gcmEncrypt(bytesOf(key), size_t(key.size()), plain, nonce, cipher, tag);
}

bool AesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipher,
                   const QByteArray& tag, QByteArray& plain) {
    return gcmDecrypt(bytesOf(key), size_t(key.size()), nonce, cipher, tag, plain);
}

QByteArray EncryptBytesToContainer(const QByteArray& plain, const QString& password, const QString& magic) {
    TNewContainer c;
    if (!c.Start(magic, password)) return {};
    const size_t n = size_t(plain.size());
    QByteArray out(qsizetype(n) + C_CONTAINER_OVERHEAD, Qt::Uninitialized);
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(p, c.Header, sizeof c.Header);
    try {
        auto enc = c.Cipher();
        Botan::secure_vector<uint8_t> tail;
        gcmPieces(*enc, bytesOf(plain), n, into(p + kHeaderLen), tail, noSink);
        // tail: the last ciphertext bytes, then the tag, which closes the container.
        std::memcpy(p + kHeaderLen + n - (tail.size() - size_t(C_TAG_LEN)), tail.data(), tail.size());
    } catch (...) {
        WipeBytes(out); // may hold a piece in the clear
        return {};
    }
    return out;
}

bool DecryptContainerToBytes(const QByteArray& container, const QString& password, QByteArray& plain,
                             QString* magicFound) {
    plain.clear();
    if (magicFound) magicFound->clear();
    if (container.size() < C_CONTAINER_OVERHEAD) return false;
    const auto* p = bytesOf(container);
    TSecureBytes key;
    if (!openHeader(p, password, key, magicFound)) return false;
    const size_t n = size_t(container.size() - C_CONTAINER_OVERHEAD);
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    try {
        auto dec = startGcm(Botan::DECRYPTION, key.data(), key.size(), p + 6 + C_SALT_LEN);
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        Botan::secure_vector<uint8_t> tail(p + kHeaderLen + n, p + kHeaderLen + n + C_TAG_LEN);
        gcmPieces(*dec, p + kHeaderLen, n, into(dst), tail, noSink);
        std::memcpy(dst + n - tail.size(), tail.data(), tail.size());
    } catch (...) {
        WipeBytes(out); // unauthenticated plaintext
        if (magicFound) magicFound->clear();
        return false;
    }
    plain = std::move(out);
    return true;
}

bool EncryptBytesToFile(const QString& fileName, const QByteArray& plain, const QString& password,
                        const QString& magic, TFileStamp* written) {
    // Never written to: the bytes go through a piece-sized buffer.
    auto* src = const_cast<uint8_t*>(bytesOf(plain));
    return encryptToFile(fileName, src, size_t(plain.size()), false, password, magic, written);
}

bool DecryptFileToBytes(const QString& fileName, const QString& password, QByteArray& plain,
                        QString* magicFound) {
    plain.clear();
    QByteArray out;
    bool ok = false;
    try {
        ok = decryptFile(
            fileName, password,
            [&](size_t n) {
                out = QByteArray(qsizetype(n), Qt::Uninitialized);
                return reinterpret_cast<uint8_t*>(out.data());
            },
            magicFound, nullptr);
    } catch (...) {
        WipeBytes(out);
        throw;
    }
    if (!ok) {
        WipeBytes(out);
        return false;
    }
    plain = std::move(out);
    return true;
}

bool EncryptBufferToFile(const QString& fileName, TPlainBuffer& plain, const QString& password,
                         const QString& magic, TFileStamp* written, TContainerFacts* facts) {
    bool ok = false;
    try {
        ok = encryptToFile(fileName, plain.data(), plain.size(), true, password, magic, written, facts);
    } catch (...) {
        plain.Reset(); // the pieces after a failed write are still in the clear
        throw;
    }
    if (ok)
        plain.MarkNotSecret();
    else
        plain.Reset(); // the cipher failed: parts may still be in the clear
    return ok;
}

bool EncryptMemoryToFile(const QString& fileName, const uint8_t* plain, size_t n, const QString& password,
                         const QString& magic, TContainerFacts* facts) {
    // Never written to: the bytes go through a piece-sized buffer.
    return encryptToFile(fileName, const_cast<uint8_t*>(plain), n, false, password, magic, nullptr, facts);
}

bool DecryptFileToBuffer(const QString& fileName, const QString& password, TPlainBuffer& plain,
                         QString* magicFound, TFileStamp* stamp, TContainerFacts* facts, bool forSqlite) {
    plain.Reset();
    TPlainBuffer out;
    const bool ok = decryptFile(
        fileName, password,
        [&](size_t n) {
            // Room for the database to grow a little before SQLite must move it.
            out = forSqlite ? TPlainBuffer::AllocateForSqlite(n, n + n / 8 + (size_t(1) << 20))
                            : TPlainBuffer::Allocate(n);
            return out.data();
        },
        magicFound, stamp, facts);
    if (!ok) return false; // out wipes what it holds
    plain = std::move(out);
    return true;
}

bool ReadContainerHeader(const QString& fileName, QByteArray& header) {
    header.clear();
    QFile f(fileName);
    if (!openForReading(f, QIODevice::NotOpen, nullptr)) return false;
    header = f.read(C_CONTAINER_HEADER_LEN);
    if (f.error() != QFileDevice::NoError)
        throwFileError(OV_TR("No se puede leer el fichero %1: %2"), fileName, f.errorString());
    return true;
}

bool ContainerFileDigest(const QString& fileName, const QString& password, QByteArray& digest) {
    digest.clear();
    TContainerFacts facts;
    const bool ok = decryptFile(
        fileName, password, [](size_t) { return static_cast<uint8_t*>(nullptr); }, nullptr, nullptr, &facts,
        true);
    if (ok) digest = facts.PlainDigest;
    return ok;
}

bool ReadFileBytes(const QString& fileName, QByteArray& bytes, TFileStamp* stamp) {
    bytes.clear();
    QFile f(fileName);
    if (!openForReading(f, QIODevice::NotOpen, stamp)) return false;
    const qint64 size = f.size();
    bytes = f.readAll();
    if (f.error() != QFileDevice::NoError || (size > 0 && bytes.size() != size)) {
        const QString msg = f.errorString();
        bytes.clear();
        throwFileError(OV_TR("No se puede leer el fichero %1: %2"), fileName, msg);
    }
    return true;
}

bool WriteFileBytes(const QString& fileName, const QByteArray& bytes, bool ownerOnlyWhenNew) {
    TVaultFileWriter file(fileName, ownerOnlyWhenNew);
    file.Write(bytesOf(bytes), size_t(bytes.size()));
    file.Commit(nullptr);
    return true;
}

bool EncryptFileToVault(const QString& plainFile, const QString& vaultFile, const QString& password) {
    QByteArray plain;
    if (!ReadFileBytes(plainFile, plain)) return false;
    const bool ok = EncryptBytesToFile(vaultFile, plain, password, QString::fromLatin1(C_VAULT_MAGIC));
    WipeBytes(plain);
    return ok;
}

bool DecryptVaultToFile(const QString& vaultFile, const QString& plainFile, const QString& password) {
    QByteArray plain;
    if (!DecryptFileToBytes(vaultFile, password, plain)) return false;
    const bool ok = WriteFileBytes(plainFile, plain);
    WipeBytes(plain);
    return ok;
}

void WipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes.clear(); // shared: another owner still holds the data; just drop our reference
        return;
    }
    if (!bytes.isEmpty()) Botan::secure_scrub_memory(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

TPlainBuffer TPlainBuffer::Allocate(size_t n) {
    if (n == 0) return {};
    auto* p = static_cast<uint8_t*>(std::malloc(n));
    return p ? Adopt(p, n, &std::free) : TPlainBuffer();
}

TPlainBuffer TPlainBuffer::AllocateForSqlite(size_t n, size_t capacity) {
    if (n == 0) return {};
    capacity = std::max(n, capacity);
    auto* p = static_cast<uint8_t*>(sqlite3_malloc64(sqlite3_uint64(capacity)));
    if (!p) return {};
#if defined(Q_OS_LINUX)
    // A large database is better served by large pages: a few hundred faults instead of one per 4 KiB
    // page when the decrypted bytes first land in it (advice only; the kernel may ignore it).
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + capacity) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_HUGEPAGE);
#endif
    TPlainBuffer b = Adopt(p, n, &sqlite3_free);
    b.m_capacity = capacity;
    return b;
}

TPlainBuffer TPlainBuffer::Adopt(uint8_t* data, size_t n, TFreeFn freeFn) {
    TPlainBuffer b;
    b.m_data = data;
    b.m_size = data ? n : 0;
    b.m_capacity = b.m_size;
    b.m_free = freeFn;
    return b;
}

TPlainBuffer::TPlainBuffer(TPlainBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_free(std::exchange(other.m_free, nullptr)),
      m_secret(std::exchange(other.m_secret, true)) {}

TPlainBuffer& TPlainBuffer::operator=(TPlainBuffer&& other) noexcept {
    if (this != &other) {
        Reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_free = std::exchange(other.m_free, nullptr);
        m_secret = std::exchange(other.m_secret, true);
    }
    return *this;
}

uint8_t* TPlainBuffer::Release() {
    uint8_t* p = m_data;
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_free = nullptr;
    m_secret = true;
    return p;
}

void TPlainBuffer::Reset() {
    if (m_data) {
        if (m_secret) Botan::secure_scrub_memory(m_data, m_size);
        if (m_free) m_free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_free = nullptr;
    m_secret = true;
}

namespace zm_testhooks {
void SetRandomBytesFailure(bool fail) {
    randomBytesFailure() = fail;
}
} // namespace zm_testhooks
