// Protected values of a KeePass XML document: one inner keystream over all of them in document
// order; each is rewritten as plain escaped text with its protected attribute set to "False".
#include "interchange/ukdbx.h"
#include "interchange/ukdbxcrypto.h"

namespace {

struct TProtSpan {
    qsizetype TagStart = 0;     // the "<" of the opening tag
    qsizetype ContentStart = 0; // first byte of the element's text
    qsizetype ContentLen = 0;
    qsizetype CipherOffset = 0; // where its bytes begin in the concatenation
    qsizetype CipherLen = 0;
};

bool isTagNameEnd(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

// Position of the first byte of the value of the first protected= attribute (after the quote),
// its end, and the quote; false when the attribute is missing or unquoted.
bool findProtectedAttr(const char* tag, qsizetype len, qsizetype& valStart, qsizetype& valEnd) {
    static const char kName[] = "protected=";
    const qsizetype nameLen = sizeof kName - 1;
    for (qsizetype i = 0; i + nameLen <= len; ++i) {
        bool match = true;
        for (qsizetype k = 0; k < nameLen && match; ++k) {
            char c = tag[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == kName[k];
        }
        if (!match) continue;
        const qsizetype q = i + nameLen;
        if (q >= len || (tag[q] != '"' && tag[q] != '\'')) return false;
        valStart = q + 1;
        valEnd = valStart;
        while (valEnd < len && tag[valEnd] != tag[q])
            ++valEnd;
        return true;
    }
    return false;
}

bool AttrHasProtectedTrue(const char* tag, qsizetype len) {
    qsizetype vs = 0, ve = 0;
    if (!findProtectedAttr(tag, len, vs, ve)) return false;
    const QByteArray v(tag + vs, ve - vs);
    return v.compare("true", Qt::CaseInsensitive) == 0 || v == "1";
}

// Collects the protected values; the Base64 text of each is decoded into `cipher` (concatenated).
bool CollectProtectedSpans(const QByteArray& xml, QList<TProtSpan>& spans, QByteArray& cipher) {
    const char* d = xml.constData();
    const qsizetype n = xml.size();
    qsizetype i = 0;
    while (i < n) {
        const char* lt = static_cast<const char*>(memchr(d + i, '<', static_cast<size_t>(n - i)));
        if (!lt) break;
        i = lt - d;
        if (i + 6 > n) break;
        if (QByteArray::fromRawData(d + i + 1, 5).compare("value", Qt::CaseInsensitive) != 0 ||
            (i + 6 < n && !isTagNameEnd(d[i + 6]))) {
            ++i;
            continue;
        }
        const char* gtp = static_cast<const char*>(memchr(d + i, '>', static_cast<size_t>(n - i)));
        if (!gtp) break; // unterminated tag: what was found so far stands
        const qsizetype gt = gtp - d;
        if (d[gt - 1] == '/') {
            i = gt + 1;
            continue;
        }
        if (!AttrHasProtectedTrue(d + i, gt - i + 1)) {
            i = gt + 1;
            continue;
        }
        const qsizetype cs = gt + 1;
        qsizetype close = xml.indexOf("</Value>", cs);
        if (close < 0) close = xml.indexOf("</value>", cs);
        if (close < 0) return false;
        TProtSpan s;
        s.TagStart = i;
        s.ContentStart = cs;
        s.ContentLen = close - cs;
        QByteArray text = QByteArray::fromRawData(d + cs, close - cs).trimmed();
        QByteArray compact;
        compact.reserve(text.size());
        for (char c : text)
            if (c != '\r' && c != '\n' && c != ' ') compact.append(c);
        const QByteArray bytes = QByteArray::fromBase64(compact);
        s.CipherOffset = cipher.size();
        s.CipherLen = bytes.size();
        cipher.append(bytes);
        spans.append(s);
        i = close + 8;
    }
    return true;
}

void appendEscaped(QByteArray& out, const char* p, qsizetype len) {
    for (qsizetype k = 0; k < len; ++k) {
        switch (p[k]) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        default:
            out.append(p[k]);
        }
    }
}

} // namespace

bool DecryptProtectedStrings(QByteArray& xml, quint32 streamId, const QByteArray& streamKey, QString& err) {
    err.clear();
    QList<TProtSpan> spans;
    QByteArray plain;
    if (!CollectProtectedSpans(xml, spans, plain)) {
        KdbxSecureZero(plain);
        err = QString::fromUtf8("Contraseña incorrecta o fichero dañado.");
        return false;
    }
    if (spans.isEmpty()) return true;
    if (streamId == 3) {
        QByteArray h = KdbxSha512(streamKey);
        QByteArray key = h.left(32), nonce = h.mid(32, 12);
        KdbxSecureZero(h);
        KdbxChaCha20Xor(key, nonce, 0, plain);
        KdbxSecureZero(key);
        KdbxSecureZero(nonce);
    } else if (streamId == 2) {
        QByteArray key = KdbxSha256(streamKey);
        static const char kSalsaNonce[] = "\xE8\x30\x09\x4B\x97\x20\x5D\x2A";
        KdbxSalsa20Xor(key, QByteArray(kSalsaNonce, 8), plain);
        KdbxSecureZero(key);
    } else {
        KdbxSecureZero(plain);
        err = QString::fromUtf8("Cifrado no soportado.");
        return false;
    }
    // One pass: copy the text between values, rewrite each opening tag and value.
    QByteArray out;
    out.reserve(xml.size() + plain.size() / 2);
    qsizetype pos = 0;
    for (const TProtSpan& s : spans) {
        out.append(xml.constData() + pos, s.TagStart - pos);
        const char* tag = xml.constData() + s.TagStart;
        const qsizetype tagLen = s.ContentStart - s.TagStart;
        qsizetype vs = 0, ve = 0;
        findProtectedAttr(tag, tagLen, vs, ve);
        out.append(tag, vs);
        out.append("False");
        out.append(tag + ve, tagLen - ve);
        appendEscaped(out, plain.constData() + s.CipherOffset, s.CipherLen);
        pos = s.ContentStart + s.ContentLen;
    }
    out.append(xml.constData() + pos, xml.size() - pos);
    KdbxSecureZero(plain);
    KdbxSecureZero(xml);
    xml = out;
    return true;
}
