#pragma once
// The input dispatch of the KDBX fuzz target, shared with the regression test that replays the
// inputs the fuzzer once crashed on. The first byte picks what the rest is:
//   0: a whole file;  1: the decrypted 4.x payload (inner header + XML) of an otherwise valid file;
//   2: the same under a header that says gzip;  3: the hashed-block stream of a valid 3.1 file;
//   4: an XML document whose protected values are decrypted.
// Modes 1-4 reach past the header MACs, which random bytes never would.
#include <cstddef>
#include <cstdint>

#include "../interchange/test_kdbx_writer.h"

namespace {

struct Kdbx3Frame {
    kdbxtest::Spec spec;
    QByteArray header;
    QByteArray encKey;
    Kdbx3Frame() {
        spec.major = 3;
        spec.minor = 1;
        spec.innerStreamId = 2;
        spec.compression = 0;
        spec.streamKey = QByteArray(32, '\x44');
        header = kdbxtest::headerOf(spec);
        encKey = KdbxSha256(spec.mainSeed + kdbxtest::transformedKey(spec, KdbxCompositeKey("pw", {})));
    }
};

} // namespace

// What one input gave: a result (ok, no message) or a refusal (not ok, with the reader's message).
struct KdbxFuzzOutcome {
    bool ok = false;
    QString err;
    QByteArray xml; // the document handed back on success
};

inline KdbxFuzzOutcome RunKdbxFuzzCase(const uint8_t* data, size_t size) {
    // Hostile files may ask for minutes of key derivation; that is not what is being searched for.
    struct CapGuard {
        CapGuard() { KdbxSetKdfCostCapForThread(1 << 20, 64); }
        ~CapGuard() { KdbxSetKdfCostCapForThread(0, 0); }
    } capGuard;
    KdbxFuzzOutcome r;
    if (size < 1) {
        r.err = QStringLiteral("empty input");
        return r;
    }
    const int mode = data[0] % 5;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QByteArray file;
    switch (mode) {
    case 0:
        file = body;
        break;
    case 1:
    case 2: {
        if (body.isEmpty()) {
            r.err = QStringLiteral("empty payload");
            return r;
        }
        kdbxtest::Spec s;
        s.kdfParams = kdbxtest::aesKdfParams(1);
        s.compression = mode == 2 ? 1 : 0;
        s.payloadNotCompressed = true;
        s.innerHeaderOverride = body;
        s.xml = QByteArray();
        file = kdbxtest::build(s);
        break;
    }
    case 3: {
        static const Kdbx3Frame frame;
        file =
            frame.header + kdbxtest::aesCbcEncrypt(frame.encKey, frame.spec.iv, frame.spec.startBytes + body);
        break;
    }
    default: {
        r.xml = body;
        r.ok = DecryptProtectedStrings(r.xml, 2 + (size & 1), QByteArray(32, 'k'), r.err);
        return r;
    }
    }
    TKdbxBinaryPool pool;
    r.ok = KdbxOpenBytes(file, "pw", {}, false, r.xml, pool, r.err);
    return r;
}

inline int RunKdbxFuzzInput(const uint8_t* data, size_t size) {
    RunKdbxFuzzCase(data, size);
    return 0;
}
