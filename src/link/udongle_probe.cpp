// The dongle query: a worker that owns its client and result, run behind the busy window.
#include "link/udongle.h"

#include "base/ovlang.h"
#include "forms/uprogress.h"

#include <QApplication>
#include <exception>
#include <mutex>

namespace {

std::mutex GEnvMutex;
TDongleProbeEnv& envSlot() {
    static TDongleProbeEnv env;
    return env;
}

} // namespace

void SetDongleProbeEnv(const TDongleProbeEnv& env) {
    std::lock_guard<std::mutex> lock(GEnvMutex);
    envSlot() = env;
}

TDongleProbeEnv DongleProbeEnv() {
    std::lock_guard<std::mutex> lock(GEnvMutex);
    return envSlot();
}

void ResetDongleProbeEnv() {
    SetDongleProbeEnv(TDongleProbeEnv{});
}

TFwFieldWorker::TFwFieldWorker(TDongleProbeEnv env, TProv1Client::TCancelCheck cancelCheck)
    : FEnv(std::move(env)), FCancelCheck(std::move(cancelCheck)) {}

void TFwFieldWorker::DoProbeWork() {
    // Nothing may leave the worker thread: a failure becomes the result's message.
    try {
        Probe();
    } catch (const std::exception& e) {
        FResult.Ok = false;
        FResult.ErrMsg = QString::fromUtf8(e.what());
    } catch (...) {
        FResult.Ok = false;
        FResult.ErrMsg = QStringLiteral("Error desconocido.");
    }
    FDone.store(true, std::memory_order_release);
}

void TFwFieldWorker::Probe() {
    FResult = TDongleProbeResult{};
    const TComPortList ports = FEnv.ListPorts ? FEnv.ListPorts() : ListComPorts();
    if (ports.isEmpty()) {
        FResult.ErrMsg = QStringLiteral("No hay puertos COM. Enchufe el dongle Zandor por USB.");
        return;
    }
    FResult.Port = PreferEspComPort(ports);

    TProv1Client client(FEnv.Timeouts);
    client.OnCancelCheck = FCancelCheck;
    if (!client.Connect(FResult.Port, C_DONGLE_BAUD)) {
        FResult.ErrMsg = client.LastError();
        return;
    }
    // The banner only tells that the dongle has started; a dongle that says nothing may still answer.
    client.WaitReady(FEnv.Timeouts.BannerMs);
    if (FCancelCheck && FCancelCheck()) {
        FResult.ErrMsg = QStringLiteral("Cancelado");
        return;
    }
    QString mac;
    if (!client.CmdMac(mac)) {
        FResult.ErrMsg = client.LastError();
        return;
    }
    FResult.Mac = mac;
    QString raw, aid, firmware;
    qint32 certPresent = 0, certValid = 0;
    if (!client.CmdInfo(raw, aid, certPresent, certValid, firmware)) {
        FResult.ErrMsg = client.LastError();
        return;
    }
    FResult.ArduinoId = aid;
    FResult.Firmware = firmware;
    FResult.CertPresent = certPresent;
    FResult.CertValid = certValid;
    FResult.Ok = true;
}

bool ProbeDongleFirmware(TDongleProbeResult& out, QWidget* owner) {
    out = TDongleProbeResult{};
    // The worker is shared with the work closure, so it outlives the wait whatever happens to the
    // windows meanwhile; it touches nothing else.
    auto worker = std::make_shared<TFwFieldWorker>(DongleProbeEnv(), [] { return IsProgressCancelled(); });
    if (!owner) owner = QApplication::activeWindow();
    const bool ran = RunIndeterminateWait(
        owner, QStringLiteral("Dispositivo ZANDOR"), QStringLiteral("Leyendo versión del dispositivo…"),
        [worker] { worker->DoProbeWork(); }, true);
    if (!ran || !worker->Done()) {
        out.ErrMsg = QStringLiteral("Cancelado");
        return false;
    }
    out = worker->Result();
    if (!out.Ok && out.ErrMsg.trimmed().isEmpty())
        out.ErrMsg = QStringLiteral("Dispositivo ZANDOR no encontrado o no se ha podido leer la versión");
    return out.Ok;
}
