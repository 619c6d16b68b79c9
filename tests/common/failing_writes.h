#pragma once
// Makes file writes fail: every write of a vault or export file at its last step, as on a full disk,
// until it is turned off again; or, on Unix, every write beyond a size for one scope, with the
// system's own reason; or a save for the administrator the ways the machine stops one.
#include "base/ovlang.h"
#include "base/uatomicfile.h"

#include <QStringList>
#include <iterator>
#include <optional>
#include <vector>

#if defined(Q_OS_UNIX)
#include <cerrno>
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

// The ways the machine stops a file being saved, each with the system's error the write meets and
// the catalogue's sentence that tells it: a file-size limit (the file stops at 10 bytes), a full disk
// (every write into the new file fails) and a read-only file system (the new file cannot be made);
// and, in kMidWriteFaults, a disk that fills and an I/O error after part of the file was written.
struct TWriteFault {
    enum TKind { SizeCap, DiskFull, ReadOnly, MidWrite };
    const char* Name;
    TKind Kind;
    int Err;
    const char* Sentence;
    // The message the administrator reads for a file at path, in the interface language.
    QString Message(const QString& path) const {
        return TranslateTR(QString::fromUtf8(Sentence)).arg(path, qt_error_string(Err));
    }
};
inline const TWriteFault kWriteFaults[] = {
    {"file-size cap", TWriteFault::SizeCap, EFBIG, "No se puede escribir el fichero %1: %2"},
    {"full disk", TWriteFault::DiskFull, ENOSPC, "No se puede escribir el fichero %1: %2"},
    {"read-only file system", TWriteFault::ReadOnly, EROFS, "No se puede crear el fichero %1: %2"},
};
// Written in pieces of 16 bytes; the write after the first fails.
inline const TWriteFault kMidWriteFaults[] = {
    {"full disk in mid-write", TWriteFault::MidWrite, ENOSPC, "No se puede escribir el fichero %1: %2"},
    {"I/O error in mid-write", TWriteFault::MidWrite, EIO, "No se puede escribir el fichero %1: %2"},
};
// Every fault of both tables.
inline std::vector<TWriteFault> AllWriteFaults() {
    std::vector<TWriteFault> all(std::begin(kWriteFaults), std::end(kWriteFaults));
    all.insert(all.end(), std::begin(kMidWriteFaults), std::end(kMidWriteFaults));
    return all;
}
inline void PrintTo(const TWriteFault& f, std::ostream* os) {
    *os << f.Name;
}

// One of those faults for one scope: the limit for this whole process, the full disk and the read-only
// file system for every file written whole or not at all. Targets lists the files those writes were
// for.
class ScopedWriteFault {
public:
    explicit ScopedWriteFault(const TWriteFault& fault) {
        if (fault.Kind == TWriteFault::SizeCap) cap_.emplace(10);
        if (fault.Kind == TWriteFault::MidWrite) zm_testhooks::SetWriteChunkLimit(16);
        zm_testhooks::SetWriteErrorHook(
            [this, fault](const QString& target, zm_testhooks::TAtomicWriteStep step, qint64 written) {
                if (!Targets.contains(target)) Targets << target;
                const bool creating = step == zm_testhooks::TAtomicWriteStep::Create;
                if (fault.Kind == TWriteFault::DiskFull && !creating) return fault.Err;
                if (fault.Kind == TWriteFault::ReadOnly && creating) return fault.Err;
                if (fault.Kind == TWriteFault::MidWrite && !creating && written > 0) return fault.Err;
                return 0;
            });
    }
    ~ScopedWriteFault() {
        zm_testhooks::SetWriteErrorHook({});
        zm_testhooks::SetWriteChunkLimit(0);
    }
    ScopedWriteFault(const ScopedWriteFault&) = delete;
    ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
    bool ok() const { return !cap_ || cap_->ok(); }
    QStringList Targets;

private:
    std::optional<ScopedFileSizeLimit> cap_;
};
#endif

} // namespace zmtest
