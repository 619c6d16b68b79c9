#pragma once
// The application object: the program's identity (name, version, control-file address, public
// keys, the maker's contact record) and the state of the control file (the last verified one,
// whether a load is running, whether this load's update offer was accepted).
//
// TOvApp is the generic object; a product subclass (TOvAppZandorManager) supplies the identity.
// One instance lives for the whole run in OvAppInstance. The control file is loaded on a worker
// thread, one load at a time; the worker hands its result to the GUI thread by a queued call (it
// never waits for the GUI thread, so a shutdown that waits for the worker cannot deadlock), and
// the result is applied there, followed by the update offer, queued after it. Waiting for a load
// interrupts the worker's transfer and applies nothing. Destroying the object does not wait: the
// load is abandoned (a worker stuck in a name or proxy look-up would otherwise hold the program's
// end), it can hand nothing over any more and its thread is freed once it has ended. Every field is
// read and written on the GUI thread only; errors of the load are kept, never shown.
#include "appsvc/ovmanifest.h"
#include "forms/uerrorreport.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class QWidget;
class TOvApp;

// Called on the GUI thread when an asynchronous load has been applied.
using TOvControlXmlLoadedEvent = std::function<void(TOvApp* sender, bool ok, const QString& err)>;

// The worker of one control-file load: fetches, verifies and parses into its own manifest, then
// posts the result to its receiver (unless it was asked to stop or was abandoned).
class TOvControlLoadThread : public QThread {
    Q_OBJECT
public:
    using TResultFn = std::function<void(bool ok, const QString& err, std::shared_ptr<TOvManifest> manifest)>;
    TOvControlLoadThread(QObject* receiver, const QString& url, const QString& pem, TResultFn onResult);
    ~TOvControlLoadThread() override;

    // Asks the worker to stop and cuts it off from its receiver: from the return on, it posts
    // nothing, so the receiver may go away without waiting for the thread. GUI thread only.
    void Abandon();

protected:
    void run() override;
    // Fetches, verifies and parses the control file into manifest (OvLoadInfoApk_Load).
    virtual bool LoadControl(const QString& url, const QString& pem, TOvManifest* manifest, QString& err);

private:
    QMutex FHandOver;   // guards FReceiver and FOnResult against Abandon while the result is posted
    QObject* FReceiver; // lives on the GUI thread; null once abandoned
    QString FUrl, FPem;
    std::unique_ptr<TOvManifest> FTemp;
    TResultFn FOnResult;
    bool FOk = false;
    QString FErr;
};

// Takes over a load whose owner goes away without waiting: abandons it and frees its thread once it
// has ended (at once when it already has). GUI thread only.
void OvAbandonControlLoad(TOvControlLoadThread* load);
// The program's end: gives the abandoned loads up to graceMs to end (an interrupted transfer ends
// within a moment) and frees those that did; false when one is still stuck, so that the caller can
// end the process without the library teardown that would wait for it.
bool OvEndAbandonedControlLoads(int graceMs);

class TOvApp {
public:
    TOvApp();
    virtual ~TOvApp();
    TOvApp(const TOvApp&) = delete;
    TOvApp& operator=(const TOvApp&) = delete;

    virtual void EnsureCompany();
    virtual void EnsureManifest();
    virtual TOvCompanyInfo* CreateCompany();
    virtual TOvManifest* CreateManifest();
    // A load of this program's control file that posts its result to receiver (not started).
    virtual TOvControlLoadThread* CreateControlLoadThread(QObject* receiver,
                                                          TOvControlLoadThread::TResultFn onResult);
    virtual void ConfigureCompany() {}
    virtual void ConfigureManifest() {}

    virtual QString GetNombreApp() const = 0;
    virtual qint32 GetVersionCode() const = 0;
    virtual QString GetVersionText() const { return {}; }
    virtual QString GetUrlXmlControl() const = 0;
    // OVRSA public key text that verifies the control file.
    virtual QString GetUpdatePublicKeyPem() const;
    // OVRSA public key text of the error reports (empty here).
    virtual QString GetSupportPublicKeyPem() const { return {}; }

    // The maker's contact record, one getter per property.
    virtual QString GetMarca() { return GetCompany()->Marca(); }
    virtual QString GetEmpresa() { return GetCompany()->Empresa(); }
    virtual QString GetCif() { return GetCompany()->Cif(); }
    virtual QString GetTelefono() { return GetCompany()->Telefono(); }
    virtual QString GetFax() { return GetCompany()->Fax(); }
    virtual QString GetDireccion() { return GetCompany()->Direccion(); }
    virtual QString GetPoblacion() { return GetCompany()->Poblacion(); }
    virtual QString GetCp() { return GetCompany()->Cp(); }
    virtual QString GetProvincia() { return GetCompany()->Provincia(); }
    virtual QString GetPais() { return GetCompany()->Pais(); }
    virtual QString GetMail() { return GetCompany()->Mail(); }
    virtual QString GetUrlWeb() { return GetCompany()->UrlWeb(); }
    virtual QString GetAvisoPrivacidad() { return GetCompany()->AvisoPrivacidad(); }
    virtual QString GetCopyright() { return GetCompany()->Copyright(); }
    virtual QString GetSoporteMail() { return GetCompany()->SoporteMail(); }
    virtual QString GetSoporteTelf() { return GetCompany()->SoporteTelf(); }
    virtual QString GetSoporteFax() { return GetCompany()->SoporteFax(); }
    virtual QString GetSoporteFaq() { return GetCompany()->SoporteFaq(); }
    virtual QString GetUrlSoporteRemoto() { return GetCompany()->UrlSoporteRemoto(); }

    // Called once an asynchronous load has been applied: the notification, and on success the
    // update offer queued after the current event.
    virtual void ControlXmlLoadFinished(bool ok, const QString& err);

    virtual void InstallExceptionHandling();
    // The error report (InstallExceptionHandling).
    virtual void Startup();
    // Ready for a new load: the records exist and this load's offer is still open.
    virtual void Init();
    // Starts loading the control file in the background (nothing when a load is running). owner
    // is the window the offer dialogs belong to.
    virtual void StartLoadControlAsync(QWidget* owner);
    // Interrupts a running load, waits for its worker to end and applies nothing of it.
    virtual void WaitControlLoad();

    TOvCompanyInfo* GetCompany();
    TOvManifest* GetManifest();
    // True when a verified control file is held.
    bool GetHasManifest();
    // Copies a manifest in (its loaded flag decides whether it counts as verified).
    void SetManifest(const TOvManifest* manifest);
    // The held manifest counts as verified when it says it is loaded.
    void AcceptLoadedManifest();

    bool ControlLoadBusy() const { return mControlLoadBusy; }
    bool LastControlLoadOk() const { return mLastControlLoadOk; }
    QString LastControlLoadError() const { return mLastControlLoadErr; }
    bool OfferedUpdateAfterLoad() const { return mOfferedUpdateAfterLoad; }
    TOvControlXmlLoadedEvent OnControlXmlLoaded;

protected:
    // The result of a load, on the GUI thread.
    void ApplyControlLoadResult(bool ok, const QString& err, const TOvManifest* manifest);
    // The queued offer: asks whether to download a newer version announced by this load.
    void OfferUpdateQueued();
    void ControlLoadThreadTerminated(quint64 loadId);
    // Leaves a running load behind without waiting for it; it applies nothing.
    void AbandonControlLoad();

    TOvCompanyInfo* mCompany = nullptr;
    TOvManifest* mManifest = nullptr;
    bool mOwnsCompany = false;
    bool mOwnsManifest = false;
    bool mManifestLoaded = false;
    bool mControlLoadBusy = false;
    bool mLastControlLoadOk = false;
    QString mLastControlLoadErr;
    QPointer<QWidget> mControlDialogOwner;
    bool mOfferedUpdateAfterLoad = false;
    TOvControlLoadThread* mControlLoadThread = nullptr;

private:
    // Receives the worker's queued calls and the queued offer; destroyed with the object, which
    // drops whatever is still queued to it.
    std::unique_ptr<QObject> mReceiver;
    // Identifies the current load; a result or an end notice of any other load is ignored.
    quint64 mLoadId = 0;
};

// The program's application object (null before start-up and after shutdown).
extern TOvApp* OvAppInstance;
