#include "workspace/uimportkeepass_open.h"

#include "base/ovlang.h"
#include "interchange/ukdbx_derive.h"

#include <chrono>
#include <thread>

namespace {

// Trivially destructible, so that it is still readable while the process ends.
std::atomic<int> GRunningWorkers{0};

constexpr const char* rsKdbxOpenFailed = QT_TR_NOOP("No se pudo abrir el fichero KDBX: %s");

} // namespace

std::shared_ptr<TKdbxOpenJob> TKdbxOpenJob::Start(const QString& fileName, const QString& password,
                                                  const QString& keyFilePath, TOpenProc open) {
    std::shared_ptr<TKdbxOpenJob> job(new TKdbxOpenJob);
    job->FFileName = fileName;
    job->FPassword = password;
    job->FKeyFilePath = keyFilePath;
    job->FOpen = std::move(open);
    InstallKdbxWorkerExitGuard();
    GRunningWorkers.fetch_add(1);
    try {
        std::thread([job]() mutable {
            job->Run();
            // The job may be freed here (the dialog let go); only then does the worker stop counting.
            job.reset();
            GRunningWorkers.fetch_sub(1);
        }).detach();
    } catch (const std::exception& e) {
        GRunningWorkers.fetch_sub(1);
        job->FPassword.clear();
        job->Finish(false, FormatTR(QString::fromUtf8(rsKdbxOpenFailed), QString::fromLocal8Bit(e.what())));
    }
    return job;
}

TKdbxOpenJob::~TKdbxOpenJob() = default;

int TKdbxOpenJob::RunningCount() {
    return GRunningWorkers.load();
}

void TKdbxOpenJob::Run() {
    bool ok = false;
    QString err;
    std::unique_ptr<TKeePassTree> tree;
    // The key is derived in the helper process, which an abandoned job kills at once.
    KdbxSetDeriveProcForThread(KdbxChildDeriveProc([this] { return FAbandoned.load(); }));
    // Nothing may leave the thread: whatever is thrown becomes the job's error.
    try {
        QByteArray xml;
        TKdbxBinaryPool pool;
        ok = FOpen ? FOpen(FFileName, FPassword, FKeyFilePath, xml, pool, err)
                   : KdbxOpenFile(FFileName, FPassword, FKeyFilePath, xml, pool, err);
        FPassword.clear();
        FKeyFilePath.clear();
        // An abandoned job skips the tree: nobody will look at it.
        if (ok && !FAbandoned) {
            const TKeePassBinaryArray binaries = KeePassBinariesFromKdbx(KdbxBinaryPoolToNamed(pool));
            pool.clear();
            tree = std::make_unique<TKeePassTree>();
            ok = tree->LoadFromXmlBytes(xml, binaries, err);
        }
    } catch (const std::exception& e) {
        ok = false;
        err = FormatTR(QString::fromUtf8(rsKdbxOpenFailed), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ok = false;
        err = FormatTR(QString::fromUtf8(rsKdbxOpenFailed), QStringLiteral("?"));
    }
    FPassword.clear();
    FKeyFilePath.clear();
    if (!ok || FAbandoned) tree.reset();
    {
        std::lock_guard<std::mutex> g(FLock);
        FTree = std::move(tree);
    }
    Finish(ok, err);
}

void TKdbxOpenJob::Finish(bool ok, const QString& err) {
    {
        std::lock_guard<std::mutex> g(FLock);
        FOk = ok;
        FErr = err;
        FFinished = true;
    }
    FDone.notify_all();
}

bool TKdbxOpenJob::WaitFor(int ms) {
    std::unique_lock<std::mutex> g(FLock);
    return FDone.wait_for(g, std::chrono::milliseconds(ms), [this] { return FFinished.load(); });
}

bool TKdbxOpenJob::Ok() const {
    std::lock_guard<std::mutex> g(FLock);
    return FOk;
}

QString TKdbxOpenJob::Err() const {
    std::lock_guard<std::mutex> g(FLock);
    return FErr;
}

std::unique_ptr<TKeePassTree> TKdbxOpenJob::TakeTree() {
    std::lock_guard<std::mutex> g(FLock);
    return std::move(FTree);
}
