// KeePass key files and the composite key.
#include "interchange/ukdbx.h"
#include "interchange/ukdbxcrypto.h"

#include <QFile>
#include <QFileInfo>

#include <botan/hash.h>

namespace {

const char* const kKeyFileInvalid = "Keyfile inválido.";

// Content up to this size is examined for the XML and hexadecimal forms; larger files can only be
// "any file" keys and are hashed as a stream.
constexpr qint64 kKeyFileWholeReadLimit = qint64(16) * 1024 * 1024;

QByteArray withoutBlanks(const QByteArray& text) {
    QByteArray t = text.trimmed();
    QByteArray out;
    out.reserve(t.size());
    for (char c : t)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') out.append(c);
    SecureZeroMem(t.data(), static_cast<std::size_t>(t.size()));
    return out;
}

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAllHex(const QByteArray& s) {
    for (char c : s)
        if (HexNibble(c) < 0) return false;
    return true;
}

// Strict hexadecimal: non-empty, even, digits only (blanks removed first).
bool HexToBytesStrict(const QByteArray& text, QByteArray& out) {
    KdbxSecureZero(out);
    QByteArray s = withoutBlanks(text);
    if (s.isEmpty() || s.size() % 2 != 0 || !IsAllHex(s)) {
        KdbxSecureZero(s);
        return false;
    }
    QByteArray r(s.size() / 2, '\0');
    for (qsizetype i = 0; i < r.size(); ++i)
        r[i] = static_cast<char>((HexNibble(s[2 * i]) << 4) | HexNibble(s[2 * i + 1]));
    KdbxSecureZero(s);
    out = r;
    return true;
}

QByteArray Base64ToBytes(const QByteArray& text) {
    QByteArray s = withoutBlanks(text);
    QByteArray r = QByteArray::fromBase64(s); // lenient: invalid characters are skipped
    KdbxSecureZero(s);
    return r;
}

// Text of the first element `tag` (exact case, else lower case); empty for "<tag/>" or when the
// closing tag is missing. The closing tag is looked for in the case the opening tag was found in,
// then as given ("<data>...</Data>").
QByteArray ExtractXmlTagText(const QByteArray& text, const QByteArray& tag) {
    QByteArray name = tag;
    qsizetype open = text.indexOf("<" + name);
    if (open < 0) {
        name = tag.toLower();
        open = text.indexOf("<" + name);
        if (open < 0) return {};
    }
    const qsizetype gt = text.indexOf('>', open);
    if (gt < 0 || text.at(gt - 1) == '/') return {};
    qsizetype close = text.indexOf("</" + name + ">", gt + 1);
    if (close < 0 && name != tag) close = text.indexOf("</" + tag + ">", gt + 1);
    if (close < 0) return {};
    return text.mid(gt + 1, close - gt - 1).trimmed();
}

// Value of attribute `name` in an opening tag, or a null array when absent.
QByteArray ExtractXmlAttr(const QByteArray& openTag, const QByteArray& name) {
    qsizetype at = openTag.indexOf(name + "=");
    qsizetype nameLen = name.size();
    if (at < 0) {
        at = openTag.toLower().indexOf(name.toLower() + "=");
        if (at < 0) return QByteArray();
    }
    const qsizetype q = at + nameLen + 1;
    if (q >= openTag.size() || (openTag[q] != '"' && openTag[q] != '\'')) return QByteArray();
    qsizetype end = openTag.indexOf(openTag[q], q + 1);
    if (end < 0) end = openTag.size();
    QByteArray v = openTag.mid(q + 1, end - q - 1);
    if (v.isNull()) v = QByteArray("");
    return v;
}

bool LoadKeyFileFromXml(const QByteArray& text, QByteArray& key) {
    KdbxSecureZero(key);
    if (!text.contains("<KeyFile")) return false;
    const QByteArray version = ExtractXmlTagText(text, "Version");
    qsizetype open = text.indexOf("<Data");
    if (open < 0) open = text.indexOf("<data");
    if (open < 0) return false;
    const qsizetype gt = text.indexOf('>', open);
    if (gt < 0) return false;
    const QByteArray openTag = text.mid(open, gt - open + 1);
    // Blanks of any kind inside the data are layout (2.0 files group their digits).
    QByteArray data = withoutBlanks(ExtractXmlTagText(text, "Data"));
    if (data.isEmpty()) return false;
    QByteArray decoded;
    const bool v2 = version.startsWith('2');
    if (!v2) decoded = Base64ToBytes(data);
    if (decoded.isEmpty() && !HexToBytesStrict(data, decoded)) {
        KdbxSecureZero(data);
        return false;
    }
    KdbxSecureZero(data);
    const QByteArray hashAttr = ExtractXmlAttr(openTag, "Hash");
    if (!hashAttr.isNull()) {
        QByteArray expected;
        if (!HexToBytesStrict(hashAttr, expected)) {
            KdbxSecureZero(decoded);
            return false;
        }
        if (expected.size() >= 1 && expected.size() <= 32) {
            const QByteArray digest = KdbxSha256(decoded);
            if (digest.left(expected.size()) != expected) {
                KdbxSecureZero(decoded);
                return false;
            }
        }
    }
    if (decoded.isEmpty()) return false;
    key = decoded;
    return true;
}

} // namespace

QByteArray KdbxCompositeKey(const QString& password, const QByteArray& keyFileKey) {
    QByteArray pw = password.toUtf8();
    QByteArray pwHash = KdbxSha256(pw);
    KdbxSecureZero(pw);
    QByteArray result = keyFileKey.isEmpty() ? KdbxSha256(pwHash) : KdbxSha256Parts({pwHash, keyFileKey});
    KdbxSecureZero(pwHash);
    return result;
}

QByteArray KdbxCompositeKeyFileOnly(const QByteArray& keyFileKey) {
    return KdbxSha256(keyFileKey);
}

bool KdbxKeyFromKeyFileBytes(QByteArray& fileBytes, QByteArray& key, QString& err) {
    KdbxSecureZero(key);
    err.clear();
    bool ok = false;
    if (fileBytes.isEmpty()) {
        ok = false;
    } else if (fileBytes.size() >= 8 && (fileBytes.contains("<?xml") || fileBytes.contains("<KeyFile"))) {
        // An XML key file that does not parse is refused, never hashed instead.
        ok = LoadKeyFileFromXml(fileBytes, key);
    } else if (fileBytes.size() == 32) {
        key = fileBytes;
        key.detach();
        ok = true;
    } else if (fileBytes.size() == 64 && IsAllHex(fileBytes) && HexToBytesStrict(fileBytes, key)) {
        ok = true;
    } else {
        key = KdbxSha256(fileBytes);
        ok = key.size() == 32;
    }
    KdbxSecureZero(fileBytes);
    if (!ok) {
        KdbxSecureZero(key);
        err = QString::fromUtf8(kKeyFileInvalid);
    }
    return ok;
}

bool KdbxLoadKeyFile(const QString& path, QByteArray& key, QString& err) {
    KdbxSecureZero(key);
    err = QString::fromUtf8(kKeyFileInvalid);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.size() > kKeyFileWholeReadLimit) {
        // Too large for any structured form: the key is the SHA-256 of the file, hashed as it is read.
        try {
            auto h = Botan::HashFunction::create_or_throw("SHA-256");
            QByteArray piece(1 << 20, '\0');
            qint64 n = 0;
            while ((n = f.read(piece.data(), piece.size())) > 0)
                h->update(reinterpret_cast<const uint8_t*>(piece.constData()), static_cast<size_t>(n));
            KdbxSecureZero(piece);
            if (n < 0) return false;
            key = QByteArray(32, '\0');
            h->final(reinterpret_cast<uint8_t*>(key.data()));
        } catch (...) {
            KdbxSecureZero(key);
            return false;
        }
        err.clear();
        return true;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        KdbxSecureZero(bytes);
        return false;
    }
    return KdbxKeyFromKeyFileBytes(bytes, key, err);
}
