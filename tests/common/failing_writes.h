#pragma once
// Makes file writes fail: every write of a vault or export file at its last step, as on a full disk,
// until it is turned off again; or, on Unix, every write beyond a size for one scope, with the
// system's own reason.
#include "vault/ucrypto.h"

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#endif

namespace zmtest {

inline void FailWrites(bool on) {
    if (on)
        zm_testhooks::SetAtomicWriteFailHook([](const QString&) { return true; });
    else
        zm_testhooks::SetAtomicWriteFailHook({});
}

#if defined(Q_OS_UNIX)
// Lowers this process's file-size limit for one scope (a write beyond it fails with EFBIG instead of
// the signal), as a full disk or a quota would stop a save.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};
#endif

} // namespace zmtest
