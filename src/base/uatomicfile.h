#pragma once
// Files written whole or not at all: the vault and its exports, and every file the program writes for
// the administrator (attachments, scripts, the error report, a downloaded installer). The bytes go to
// a temporary file in the target's folder, which is flushed, synced and then renamed over the target.
// A failure comes back as the whole message in the interface language (the catalogue's sentence with
// the path and the system's reason), discards the temporary file and leaves any previous file at the
// target as it was.
#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <functional>

struct TFileStamp;

// A file error as the administrator reads it: the catalogue's sentence (%1 the path, %2 the reason) in
// the interface language, each language putting the path where its grammar wants it. Both are filled
// in one pass, so a "%1" inside either is never taken for a placeholder.
QString FileErrorText(const char* sentence, const QString& path, const QString& reason);
// The system's own text for an error number; for none (0), Qt's text when there is one, else "?".
QString FileErrorReason(int err, const QString& qtText = {});

class TAtomicFile {
public:
    // With ownerOnlyWhenNew a file that did not exist yet is created readable by its owner only (for
    // files that hold secrets in the clear); a replaced file keeps its permissions.
    explicit TAtomicFile(const QString& fileName, bool ownerOnlyWhenNew = false);
    ~TAtomicFile() { Cancel(); }
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary file.
    bool Open();
    // Hands the bytes to the system at once (unbuffered), so that a failure comes back with its reason.
    bool Write(const char* data, qint64 n);
    // Syncs the new file and renames it into place; written gets its stamp.
    bool Commit(TFileStamp* written = nullptr);
    // Discards the temporary file; the target stays as it was.
    void Cancel();
    // The message of the failure, ready to show; empty while nothing failed.
    const QString& Error() const { return m_error; }

private:
    bool fail(const char* sentence, int err);

    QString m_name;
    QSaveFile m_file;
    bool m_ownerOnlyWhenNew;
    QString m_error;
    qint64 m_written = 0;
    qint64 m_writebackFrom = 0; // where the bytes not yet handed to the disk begin
};

// Writes bytes over fileName through TAtomicFile; false with the message in err.
bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString& err,
                        bool ownerOnlyWhenNew = false);

namespace zm_testhooks {
// Called after the temporary file is fully written and synced, before it is renamed over the target.
// Returning true makes the write fail there (the temporary file is discarded). Tests only.
using TAtomicWriteHook = std::function<bool(const QString& target)>;
void SetAtomicWriteFailHook(TAtomicWriteHook hook);
// Called after a file was written and renamed into place. Tests only.
using TAfterWriteHook = std::function<void(const QString& target)>;
void SetAfterWriteHook(TAfterWriteHook hook);
// Called before the temporary file is created and before each write into it, with the bytes already
// written; a non-zero result makes that step fail as the system would with that error number (no space
// left, an I/O error, a read-only file system). Tests only.
enum class TAtomicWriteStep { Create, Write };
using TWriteErrorHook = std::function<int(const QString& target, TAtomicWriteStep step, qint64 written)>;
void SetWriteErrorHook(TWriteErrorHook hook);
// Hands at most this many bytes to the system in one write (0: no limit), so that a file is written in
// several, as a nearly full disk takes it, and a failure can come in mid-write. Tests only.
void SetWriteChunkLimit(qint64 bytes);
} // namespace zm_testhooks
