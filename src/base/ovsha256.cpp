#include "base/ovsha256.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <QIODevice>

QString OvSHA256HexStream(QIODevice& stream) {
    const qint64 saved = stream.pos();
    stream.seek(0);
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    char block[8192];
    for (;;) {
        const qint64 n = stream.read(block, sizeof(block));
        if (n <= 0) break;
        hash->update(reinterpret_cast<const uint8_t*>(block), static_cast<size_t>(n));
    }
    const auto digest = hash->final();
    stream.seek(saved);
    return QString::fromStdString(Botan::hex_encode(digest, false));
}
