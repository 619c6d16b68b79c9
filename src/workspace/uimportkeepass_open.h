#pragma once
// Opening a KDBX file for the import dialog on a worker thread of its own.
//
// The key derivation of a KDBX file is chosen by the file: a small hostile file can ask for gigabytes
// of Argon2 memory and billions of passes. The worker derives the key in the helper process
// (interchange/ukdbx_derive.h), one derivation at a time, and an abandoned job kills it. The dialog
// never waits for the worker: Cancel, closing the dialog or ending the program simply walk away.
//   - The job owns everything the worker reads and writes (inputs, result, the tree it loads); the
//     worker and the dialog share it, and the last one to let go frees it. The worker never touches a
//     dialog, a widget or the vault.
//   - A job that was abandoned stops its derivation, finishes on its own and its result is dropped.
//   - The program can end while a worker still runs: the process then ends at once when exit()
//     starts, before the libraries' static objects that the worker may be using are destroyed.
#include "interchange/ukdbx.h"
#include "interchange/ukeepassxc.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TKdbxOpenJob {
public:
    // The file reader: KdbxOpenFile by default; tests put a wrapper here to see where it runs.
    using TOpenProc =
        std::function<bool(const QString& fileName, const QString& password, const QString& keyFilePath,
                           QByteArray& xmlUtf8, TKdbxBinaryPool& binaryPool, QString& err)>;

    // Starts the open of fileName on a new detached worker. Never null; when no thread could be
    // started the job comes back finished with the error.
    static std::shared_ptr<TKdbxOpenJob> Start(const QString& fileName, const QString& password,
                                               const QString& keyFilePath, TOpenProc open = {});

    // Waits up to ms milliseconds for the worker; true once it has finished.
    bool WaitFor(int ms);
    bool Finished() const { return FFinished.load(); }
    // The starter no longer wants the result: the worker drops it when it ends.
    void Abandon() { FAbandoned = true; }
    bool Abandoned() const { return FAbandoned.load(); }

    // After Finished(): success, the error text of whichever step failed, and the loaded tree
    // (taken once; null after a failure).
    bool Ok() const;
    QString Err() const;
    std::unique_ptr<TKeePassTree> TakeTree();

    // Workers of the process that have not finished yet.
    static int RunningCount();

    TKdbxOpenJob(const TKdbxOpenJob&) = delete;
    TKdbxOpenJob& operator=(const TKdbxOpenJob&) = delete;
    ~TKdbxOpenJob();

private:
    TKdbxOpenJob() = default;
    void Run();
    void Finish(bool ok, const QString& err);

    QString FFileName, FPassword, FKeyFilePath;
    TOpenProc FOpen;
    mutable std::mutex FLock;
    std::condition_variable FDone;
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FAbandoned{false};
    bool FOk = false;
    QString FErr;
    std::unique_ptr<TKeePassTree> FTree;
};

// Makes the process end at once, with the status passed to exit(), when exit() starts while a KDBX
// worker still runs (platform part; called before every worker starts).
void InstallKdbxWorkerExitGuard();
