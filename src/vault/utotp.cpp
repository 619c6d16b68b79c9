/*
 * Computes time-based one-time codes from a Base32 secret and reports how far the current
 * 30-second step has run. GetTotpCodeAt decodes the secret, hashes the big-endian step counter
 * with HMAC-SHA-1, truncates the tag to six digits and scrubs the key and tag as it goes. Every
 * time value comes from one replaceable clock function; when it is empty, the system clock is
 * read. A secret that does not decode, or a failed hash, yields empty text.
 */
#include "vault/utotp.h"

#include <QDateTime>
#include <botan/mac.h>
#include <botan/mem_ops.h>

#include <exception>
#include <memory>

namespace {

// Function-local static, so the hook exists on first use; an empty function stands for the system
// clock.
TTotpClock& clockHook() {
    static TTotpClock clock;
    return clock;
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) Botan::secure_scrub_memory(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// Result always lies in 0..m-1 for positive m, unlike a bare %, so times before 1970 still fall in
// the right step.
qint64 floorMod(qint64 a, qint64 m) {
    const qint64 r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace

int Base32Value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') return u - u'A';
    if (u >= u'a' && u <= u'z') return u - u'a';
    if (u >= u'2' && u <= u'7') return 26 + (u - u'2');
    return -1;
}

bool Base32Decode(const QString& secret, QByteArray& out) {
    out.clear();
    QByteArray symbols;
    symbols.reserve(secret.size());
    for (const QChar c : secret) {
        if (c == u'=') break;
        const int v = Base32Value(c);
        if (v >= 0) symbols.append(static_cast<char>(v));
    }
    if (symbols.size() < 8) {
        wipe(symbols);
        return false;
    }
    out.reserve(symbols.size() * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    // Each symbol adds 5 bits and a byte is emitted once 8 are buffered: 8 symbols give 5 bytes,
    // and 10 symbols give 6 bytes with 2 bits dropped.
    for (const char s : symbols) {
        buffer = (buffer << 5) | static_cast<quint32>(s);
        bits += 5;
        if (bits > 7) {
            bits -= 8;
            out.append(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    buffer = 0;
    wipe(symbols);
    return !out.isEmpty();
}

QByteArray HmacSha1(const QByteArray& key, const QByteArray& message) {
    try {
        std::unique_ptr<Botan::MessageAuthenticationCode> mac =
            Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-1)");
        mac->set_key(reinterpret_cast<const uint8_t*>(key.constData()), static_cast<size_t>(key.size()));
        mac->update(reinterpret_cast<const uint8_t*>(message.constData()),
                    static_cast<size_t>(message.size()));
        const Botan::secure_vector<uint8_t> tag = mac->final();
        return QByteArray(reinterpret_cast<const char*>(tag.data()), static_cast<qsizetype>(tag.size()));
    } catch (const std::exception&) {
        return {};
    }
}

void SetTotpClock(TTotpClock clock) {
    clockHook() = std::move(clock);
}

qint64 TotpUnixMsNow() {
    if (clockHook()) return clockHook()();
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 TotpUnixNow() {
    const qint64 ms = TotpUnixMsNow();
    // Floors instead of truncating toward zero: -1 ms gives floorMod 999 and (-1 - 999) / 1000 =
    // -1.
    return (ms - floorMod(ms, 1000)) / 1000;
}

QString GetTotpCodeAt(const QString& secret, qint64 unixSeconds) {
    QByteArray key;
    if (!Base32Decode(secret, key)) return {};
    const quint64 counter = static_cast<quint64>(unixSeconds / C_TOTP_STEP_SEC);
    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i)
        message[7 - i] = static_cast<char>((counter >> (8 * i)) & 0xFF);
    QByteArray mac = HmacSha1(key, message);
    wipe(key);
    if (mac.size() < 20) {
        wipe(mac);
        return {};
    }
    const auto b = [&mac](int i) { return static_cast<quint32>(static_cast<quint8>(mac[i])); };
    // The low nibble of the last byte picks an offset of 0..15, so the four bytes read end at
    // index 18 at most, inside the 20-byte tag; the top bit is masked to keep a 31-bit value.
    const int offset = static_cast<int>(b(19) & 0x0F);
    const quint32 value =
        ((b(offset) & 0x7F) << 24) | (b(offset + 1) << 16) | (b(offset + 2) << 8) | b(offset + 3);
    wipe(mac);
    return QStringLiteral("%1").arg(value % 1000000u, C_TOTP_DIGITS, 10, QLatin1Char('0'));
}

QString GetTotpCode(const QString& secret) {
    return GetTotpCodeAt(secret, TotpUnixNow());
}

int TotpSecondsRemainingAt(qint64 unixMs) {
    const qint64 inStep = floorMod(unixMs, C_TOTP_STEP_SEC * 1000);
    // Rounds the remaining milliseconds up: inStep 0 gives 30999 / 1000 = 30, and inStep 29999
    // gives 1000 / 1000 = 1.
    const int secs = static_cast<int>((30999 - inStep) / 1000);
    return secs > C_TOTP_STEP_SEC ? C_TOTP_STEP_SEC : secs;
}

int TotpSecondsRemaining() {
    return TotpSecondsRemainingAt(TotpUnixMsNow());
}

double TotpFractionRemainingAt(qint64 unixMs) {
    const qint64 inStep = floorMod(unixMs, C_TOTP_STEP_SEC * 1000);
    double f = static_cast<double>(C_TOTP_STEP_SEC * 1000 - inStep) / (C_TOTP_STEP_SEC * 1000.0);
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    return f;
}

double TotpFractionRemaining() {
    return TotpFractionRemainingAt(TotpUnixMsNow());
}
