#include "vault/ucrypto.h"

#include "vault/ufilestamp.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <botan/aead.h>
#include <botan/hash.h>
#include <botan/system_rng.h>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace {

zm_testhooks::TAtomicWriteHook& atomicWriteHook() {
    static zm_testhooks::TAtomicWriteHook hook;
    return hook;
}

zm_testhooks::TAfterWriteHook& afterWriteHook() {
    static zm_testhooks::TAfterWriteHook hook;
    return hook;
}

bool& randomBytesFailure() {
    static bool fail = false;
    return fail;
}

const uint8_t* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Pushes the written data of an open file to the disk before it is renamed into place.
bool syncFileHandle(int fd) {
    if (fd < 0) return false;
#if defined(Q_OS_UNIX)
    return ::fsync(fd) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(fd) == 0;
#else
    return true;
#endif
}

// Makes the rename itself durable (best effort; not available everywhere).
void syncFolderOf(const QString& fileName) {
#if defined(Q_OS_UNIX)
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(fileName);
#endif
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
        auto enc = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
        enc->set_key(key, keyLen);
        enc->start(bytesOf(n), size_t(n.size()));
        Botan::secure_vector<uint8_t> buf(bytesOf(plain), bytesOf(plain) + plain.size());
        enc->finish(buf);
        if (buf.size() != size_t(plain.size()) + C_TAG_LEN) return false;
        cipher = QByteArray(reinterpret_cast<const char*>(buf.data()), plain.size());
        tag = QByteArray(reinterpret_cast<const char*>(buf.data()) + plain.size(), C_TAG_LEN);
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
    try {
        auto dec = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION);
        dec->set_key(key, keyLen);
        dec->start(bytesOf(nonce), size_t(nonce.size()));
        Botan::secure_vector<uint8_t> buf;
        buf.reserve(size_t(cipher.size()) + C_TAG_LEN);
        buf.insert(buf.end(), bytesOf(cipher), bytesOf(cipher) + cipher.size());
        buf.insert(buf.end(), bytesOf(tag), bytesOf(tag) + tag.size());
        dec->finish(buf); // throws on a wrong tag
        plain = QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size()));
        return true;
    } catch (...) {
        plain.clear();
        return false;
    }
}

bool writeFileAtomically(const QString& fileName, const QByteArray& bytes, bool ownerOnlyWhenNew,
                         TFileStamp* written = nullptr);

void putU16LE(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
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
    if (magic.size() != 4) return {};
    const QByteArray magicBytes = magic.toLatin1();
    if (magicBytes.size() != 4) return {};
    const QByteArray salt = RandomBytes(C_SALT_LEN);
    if (salt.size() != C_SALT_LEN) return {};
    TSecureBytes key = DeriveKeyFromPassword(salt, password); // wiped by its allocator on every exit
    if (key.size() != size_t(C_KEY_LEN)) return {};
    QByteArray nonce, cipher, tag;
    if (!AesGcmEncrypt(key, plain, nonce, cipher, tag)) return {};
    QByteArray out;
    out.reserve(cipher.size() + C_CONTAINER_OVERHEAD);
    out.append(magicBytes);
    putU16LE(out, C_VAULT_VERSION);
    out.append(salt);
    out.append(nonce);
    out.append(cipher);
    out.append(tag);
    return out;
}

bool DecryptContainerToBytes(const QByteArray& container, const QString& password, QByteArray& plain,
                             QString* magicFound) {
    plain.clear();
    if (magicFound) magicFound->clear();
    if (container.size() < C_CONTAINER_OVERHEAD) return false;
    const QString magic = QString::fromLatin1(container.constData(), 4);
    if (magic.compare(QLatin1String(C_VAULT_MAGIC), Qt::CaseInsensitive) != 0 &&
        magic.compare(QLatin1String(C_XML_EXPORT_MAGIC), Qt::CaseInsensitive) != 0)
        return false;
    if (magicFound) *magicFound = magic;
    const auto* p = bytesOf(container);
    const int version = int(p[4]) | (int(p[5]) << 8);
    if (version != C_VAULT_VERSION) return false;
    const QByteArray salt = container.mid(6, C_SALT_LEN);
    const QByteArray nonce = container.mid(6 + C_SALT_LEN, C_NONCE_LEN);
    const qsizetype n = container.size() - C_CONTAINER_OVERHEAD;
    const QByteArray cipher = container.mid(6 + C_SALT_LEN + C_NONCE_LEN, n);
    const QByteArray tag = container.right(C_TAG_LEN);
    bool ok = false;
    {
        TSecureBytes key = DeriveKeyFromPassword(salt, password);
        ok = key.size() == size_t(C_KEY_LEN) && AesGcmDecrypt(key, nonce, cipher, tag, plain);
    }
    if (!ok) {
        plain.clear();
        if (magicFound) magicFound->clear();
    }
    return ok;
}

bool EncryptBytesToFile(const QString& fileName, const QByteArray& plain, const QString& password,
                        const QString& magic, TFileStamp* written) {
    const QByteArray container = EncryptBytesToContainer(plain, password, magic);
    if (container.isEmpty()) return false;
    return writeFileAtomically(fileName, container, true, written);
}

bool DecryptFileToBytes(const QString& fileName, const QString& password, QByteArray& plain,
                        QString* magicFound) {
    plain.clear();
    if (magicFound) magicFound->clear();
    QByteArray container;
    if (!ReadFileBytes(fileName, container)) return false;
    return DecryptContainerToBytes(container, password, plain, magicFound);
}

bool ReadFileBytes(const QString& fileName, QByteArray& bytes, TFileStamp* stamp) {
    bytes.clear();
    if (stamp) *stamp = TFileStamp();
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists()) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EVaultFileError(QStringLiteral("No se puede abrir el fichero %1: %2")
                                  .arg(fileName, f.errorString())
                                  .toStdString());
    if (stamp) {
        // The file that is open now is the one read, also when another program replaces the path.
        *stamp = FileStampOfHandle(f.handle());
        if (!stamp->Valid) *stamp = FileStampOfPath(fileName);
    }
    const qint64 size = f.size();
    bytes = f.readAll();
    if (f.error() != QFileDevice::NoError || (size > 0 && bytes.size() != size)) {
        const QString msg = f.errorString();
        bytes.clear();
        throw EVaultFileError(
            QStringLiteral("No se puede leer el fichero %1: %2").arg(fileName, msg).toStdString());
    }
    return true;
}

bool WriteFileBytes(const QString& fileName, const QByteArray& bytes, bool ownerOnlyWhenNew) {
    return writeFileAtomically(fileName, bytes, ownerOnlyWhenNew);
}

namespace {
bool writeFileAtomically(const QString& fileName, const QByteArray& bytes, bool ownerOnlyWhenNew,
                         TFileStamp* written) {
    const bool isNew = !QFileInfo::exists(fileName);
    QSaveFile f(fileName);
    // The system's own reason (errno, cleared before each call); Qt's text only when there is none,
    // since Qt reports a short write (disk full, file-size limit) as "Unknown error".
    auto reason = [&](int err) {
        if (err != 0) return qt_error_string(err);
        return f.errorString().isEmpty() ? QStringLiteral("?") : f.errorString();
    };
    auto fail = [&](const QString& what, int err) {
        const QString msg = reason(err);
        if (f.isOpen()) {
            f.cancelWriting();
            f.commit(); // discards the temporary file after cancelWriting()
        }
        throw EVaultFileError(QStringLiteral("%1 %2: %3").arg(what, fileName, msg).toStdString());
    };
    // Unbuffered: every write reaches the system at once, so its failure comes back with its reason.
    errno = 0;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("No se puede crear el fichero"), errno);
    // Set on the temporary file, so the target never exists with wider permissions. Best effort: some
    // file systems (FAT sticks, network shares) keep no modes and refuse the change.
    if (ownerOnlyWhenNew && isNew) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (qsizetype done = 0; done < bytes.size();) {
        // A short count is no error by itself; writing the rest then fails with the system's reason.
        errno = 0;
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) fail(QStringLiteral("No se puede escribir el fichero"), errno);
        done += qsizetype(n);
    }
    errno = 0;
    if (!f.flush() || !syncFileHandle(f.handle()))
        fail(QStringLiteral("No se puede escribir el fichero"), errno);
    if (atomicWriteHook() && atomicWriteHook()(fileName)) {
        f.cancelWriting();
        f.commit();
        throw EVaultFileError(QStringLiteral("Escritura interrumpida: %1").arg(fileName).toStdString());
    }
    // Taken from the new file itself before it is renamed into place: renaming keeps it, and a change
    // that another program makes right after the rename cannot slip into it.
    TFileStamp stamp = FileStampOfHandle(f.handle());
    errno = 0;
    if (!f.commit()) {
        throw EVaultFileError(QStringLiteral("No se puede guardar el fichero %1: %2")
                                  .arg(fileName, reason(errno))
                                  .toStdString());
    }
    syncFolderOf(fileName);
    if (!stamp.Valid) stamp = FileStampOfPath(fileName);
    if (written) *written = stamp;
    if (afterWriteHook()) afterWriteHook()(fileName);
    return true;
}
} // namespace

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
    if (!bytes.isEmpty()) {
        volatile char* p = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
    bytes.clear();
}

namespace zm_testhooks {
void SetAtomicWriteFailHook(TAtomicWriteHook hook) {
    atomicWriteHook() = std::move(hook);
}
void SetAfterWriteHook(TAfterWriteHook hook) {
    afterWriteHook() = std::move(hook);
}
void SetRandomBytesFailure(bool fail) {
    randomBytesFailure() = fail;
}
} // namespace zm_testhooks
