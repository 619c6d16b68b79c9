// libFuzzer target for key files: the content of a key file in any of its forms.
#include <cstddef>
#include <cstdint>

#include "interchange/ukdbx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray key;
    QString err;
    KdbxKeyFromKeyFileBytes(content, key, err);
    return 0;
}
