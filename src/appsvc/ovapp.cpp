#include "appsvc/ovapp.h"

#include "appsvc/ovupdate.h"
#include "appsvc/ovupdateconfig.h"
#include "forms/udialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>

TOvApp* OvAppInstance = nullptr;

namespace {
constexpr uint C_LOAD_STACK_BYTES = 4u * 1024u * 1024u;

// Loads whose owner went away without waiting, until their threads have ended. Never destroyed: a
// load still stuck when the process ends stays reachable. GUI thread only.
QList<TOvControlLoadThread*>& abandonedLoads() {
    static auto* loads = new QList<TOvControlLoadThread*>;
    return *loads;
}

// Frees the abandoned loads whose threads have ended.
void freeEndedLoads() {
    QList<TOvControlLoadThread*>& loads = abandonedLoads();
    for (qsizetype i = loads.size() - 1; i >= 0; --i) {
        TOvControlLoadThread* t = loads.at(i);
        if (t->isRunning()) continue;
        loads.removeAt(i);
        t->wait();
        delete t;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
TOvControlLoadThread::TOvControlLoadThread(QObject* receiver, const QString& url, const QString& pem,
                                           TResultFn onResult)
    : FReceiver(receiver), FUrl(url), FPem(pem), FTemp(std::make_unique<TOvManifest>()),
      FOnResult(std::move(onResult)) {
    setStackSize(C_LOAD_STACK_BYTES);
}

TOvControlLoadThread::~TOvControlLoadThread() = default;

void TOvControlLoadThread::run() {
    FOk = false;
    FErr.clear();
    try {
        if (FUrl.trimmed().isEmpty())
            FErr = QStringLiteral("URL de control vacía");
        else
            FOk = LoadControl(FUrl, FPem, FTemp.get(), FErr);
    } catch (const std::exception& e) {
        // Nothing may leave the thread; the load simply failed.
        FOk = false;
        FErr = QString::fromUtf8(e.what());
    } catch (...) {
        FOk = false;
        FErr = QStringLiteral("Error desconocido");
    }
    // Handed over by a queued call: the worker never waits for the GUI thread. The lock keeps the
    // receiver alive while the call is posted; an abandoned worker posts nothing.
    QMutexLocker lock(&FHandOver);
    if (isInterruptionRequested() || !FReceiver) return;
    std::shared_ptr<TOvManifest> manifest(FTemp.release());
    QMetaObject::invokeMethod(
        FReceiver, [fn = FOnResult, ok = FOk, err = FErr, manifest] { fn(ok, err, manifest); },
        Qt::QueuedConnection);
}

bool TOvControlLoadThread::LoadControl(const QString& url, const QString& pem, TOvManifest* manifest,
                                       QString& err) {
    return OvLoadInfoApk_Load(url, pem, manifest, err);
}

void TOvControlLoadThread::Abandon() {
    requestInterruption();
    QMutexLocker lock(&FHandOver);
    FReceiver = nullptr;
    FOnResult = nullptr;
}

// ---------------------------------------------------------------------------------------------
void OvAbandonControlLoad(TOvControlLoadThread* load) {
    if (!load) return;
    load->Abandon();
    abandonedLoads().append(load);
    // Freed on the GUI thread as soon as it ends, while the event loop still runs.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(
            load, &QThread::finished, app, [] { freeEndedLoads(); }, Qt::QueuedConnection);
    freeEndedLoads();
}

bool OvEndAbandonedControlLoads(int graceMs) {
    const QDeadlineTimer deadline(std::max(0, graceMs));
    for (TOvControlLoadThread* t : abandonedLoads())
        t->wait(deadline);
    freeEndedLoads();
    return abandonedLoads().isEmpty();
}

// ---------------------------------------------------------------------------------------------
TOvApp::TOvApp() : mReceiver(std::make_unique<QObject>()) {}

TOvApp::~TOvApp() {
    // Quitting never waits for the control file: a running load is left to end on its own.
    AbandonControlLoad();
    mReceiver.reset(); // drops a queued offer and a result posted before the load was abandoned
    if (mOwnsManifest) delete mManifest;
    if (mOwnsCompany) delete mCompany;
}

void TOvApp::EnsureCompany() {
    if (mCompany) return;
    mCompany = CreateCompany();
    mOwnsCompany = true;
    ConfigureCompany();
}

void TOvApp::EnsureManifest() {
    if (mManifest) return;
    mManifest = CreateManifest();
    mOwnsManifest = true;
    ConfigureManifest();
}

TOvCompanyInfo* TOvApp::CreateCompany() {
    return new TOvCompanyInfo;
}

TOvManifest* TOvApp::CreateManifest() {
    return new TOvManifest;
}

TOvControlLoadThread* TOvApp::CreateControlLoadThread(QObject* receiver,
                                                      TOvControlLoadThread::TResultFn onResult) {
    return new TOvControlLoadThread(receiver, GetUrlXmlControl(), GetUpdatePublicKeyPem(),
                                    std::move(onResult));
}

QString TOvApp::GetUpdatePublicKeyPem() const {
    return OvDefaultUpdatePublicKey();
}

TOvCompanyInfo* TOvApp::GetCompany() {
    EnsureCompany();
    return mCompany;
}

TOvManifest* TOvApp::GetManifest() {
    EnsureManifest();
    return mManifest;
}

bool TOvApp::GetHasManifest() {
    return mManifestLoaded && mManifest && mManifest->Loaded();
}

void TOvApp::SetManifest(const TOvManifest* manifest) {
    EnsureManifest();
    mManifest->Assign(manifest);
    mManifestLoaded = manifest && manifest->Loaded();
}

void TOvApp::AcceptLoadedManifest() {
    EnsureManifest();
    mManifestLoaded = mManifest->Loaded();
}

void TOvApp::InstallExceptionHandling() {
    InstallExceptionReporting(GetNombreApp(), GetSoporteMail(), GetSupportPublicKeyPem());
}

void TOvApp::Startup() {
    InstallExceptionHandling();
}

void TOvApp::Init() {
    EnsureCompany();
    EnsureManifest();
    mOfferedUpdateAfterLoad = false;
}

void TOvApp::StartLoadControlAsync(QWidget* owner) {
    if (mControlLoadBusy) return; // never two loads at once
    Init();
    mControlDialogOwner = owner;
    mLastControlLoadOk = false;
    mLastControlLoadErr.clear();
    mControlLoadBusy = true;
    const quint64 id = ++mLoadId;
    TOvControlLoadThread* t = CreateControlLoadThread(
        mReceiver.get(), [this, id](bool ok, const QString& err, std::shared_ptr<TOvManifest> manifest) {
            if (id == mLoadId) ApplyControlLoadResult(ok, err, manifest.get());
        });
    mControlLoadThread = t;
    QObject::connect(
        t, &QThread::finished, mReceiver.get(), [this, id] { ControlLoadThreadTerminated(id); },
        Qt::QueuedConnection);
    t->start();
}

void TOvApp::WaitControlLoad() {
    if (TOvControlLoadThread* t = mControlLoadThread) {
        mControlLoadThread = nullptr;
        ++mLoadId; // whatever this load still posts is ignored
        t->requestInterruption();
        t->wait();
        delete t;
    }
    mControlLoadBusy = false;
}

void TOvApp::AbandonControlLoad() {
    if (TOvControlLoadThread* t = mControlLoadThread) {
        mControlLoadThread = nullptr;
        ++mLoadId; // whatever this load still posts is ignored
        QObject::disconnect(t, nullptr, mReceiver.get(), nullptr);
        OvAbandonControlLoad(t);
    }
    mControlLoadBusy = false;
}

void TOvApp::ControlLoadThreadTerminated(quint64 loadId) {
    // Only the current load's end counts; an earlier one was already waited for and released.
    if (loadId != mLoadId || !mControlLoadThread) return;
    TOvControlLoadThread* t = mControlLoadThread;
    mControlLoadThread = nullptr;
    mControlLoadBusy = false;
    t->wait(); // the thread has emitted its end; let it finish returning before it is freed
    delete t;
}

void TOvApp::ApplyControlLoadResult(bool ok, const QString& err, const TOvManifest* manifest) {
    mLastControlLoadOk = ok;
    mLastControlLoadErr = err;
    // A failed load keeps the manifest adopted before.
    if (ok && manifest && manifest->Loaded()) {
        SetManifest(manifest);
        AcceptLoadedManifest();
    }
    ControlXmlLoadFinished(ok, err);
}

void TOvApp::ControlXmlLoadFinished(bool ok, const QString& err) {
    if (OnControlXmlLoaded) OnControlXmlLoaded(this, ok, err);
    if (ok)
        QMetaObject::invokeMethod(
            mReceiver.get(), [this] { OfferUpdateQueued(); }, Qt::QueuedConnection);
}

void TOvApp::OfferUpdateQueued() {
    if (mOfferedUpdateAfterLoad || !mLastControlLoadOk || !ManifestHasNewerVersion(this)) return;
    QWidget* owner = mControlDialogOwner ? mControlDialogOwner.data() : QApplication::activeWindow();
    const QString msg =
        FormatTR(QStringLiteral("Hay una nueva versión disponible de %s.%s¿Desea descargarla ahora?"),
                 GetNombreApp(), QStringLiteral("\r\n"));
    // The message arrives translated; the dialog translates its caption and buttons.
    if (!ShowFormConfirmTR(owner, QStringLiteral("Nueva versión"), msg, QStringLiteral("&Aceptar"),
                           QStringLiteral("&Cancelar")))
        return;
    mOfferedUpdateAfterLoad = true;
    OfferDownloadIfNewer(this, owner);
}
