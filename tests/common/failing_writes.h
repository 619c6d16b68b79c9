#pragma once
// Makes every write of a vault or export file fail at its last step, as on a full disk, until it is
// turned off again.
#include "vault/ucrypto.h"

namespace zmtest {

inline void FailWrites(bool on) {
    if (on)
        zm_testhooks::SetAtomicWriteFailHook([](const QString&) { return true; });
    else
        zm_testhooks::SetAtomicWriteFailHook({});
}

} // namespace zmtest
