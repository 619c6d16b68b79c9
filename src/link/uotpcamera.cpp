/*
 * Checks and lists the video formats the decoder can take, then runs TOtpScanner's scan loop over
 * a frame source. Start connects, switches to a usable format, starts the preview and turns
 * scanning on only when the video is live. Each Tick then grabs the newest frame, counts grabs,
 * retries the preview once, and decodes at most one new frame per decode gap. ApplyDecodedText
 * accepts a secret only after C_SCAN_CONFIRM_HITS reads in a row agree. The dialogs stop the
 * preview and resume through ResumeAfterDialog. Stop sets FClosing for good, after which Start,
 * Tick, ApplyDecodedText and the dialogs return at once.
 */
#include "link/uotpcamera.h"

#include "base/ovlang.h"
#include "link/uotpinput.h"
#include "link/uqrdecode.h"
#include "vault/utotp.h"

bool FormatOk(const TVideoFormatDesc& f) {
    if (f.IsNull()) return false;
    // RGB is limited to 16, 24 or 32 bits, while I420, YUY2 and UYVY pass with any bit count.
    if (f.FourCC == QLatin1String("RGB")) return f.Bits == 16 || f.Bits == 24 || f.Bits == 32;
    return f.FourCC == QLatin1String("I420") || f.FourCC == QLatin1String("YUY2") ||
           f.FourCC == QLatin1String("UYVY");
}

QString DescribeFormat(const TVideoFormatDesc& f) {
    if (f.IsNull()) return TranslateTR(QStringLiteral("sin formato"));
    // The height is printed as its absolute value, so a format with height -480 shows as
    // "640x480".
    return QStringLiteral("%1x%2 %3/%4bpp").arg(f.Width).arg(std::abs(f.Height)).arg(f.FourCC).arg(f.Bits);
}

const QVector<TVideoFormatDesc>& FormatCandidates() {
    // ForceRgbOrYuy2 walks this table in the outer loop, so the order here decides. A device
    // offering both 320x240 RGB and 640x480 RGB gets 640x480, even if it lists 320x240 first.
    static const QVector<TVideoFormatDesc> table = {
        {640, 480, 24, QStringLiteral("RGB")},  {320, 240, 24, QStringLiteral("RGB")},
        {640, 480, 16, QStringLiteral("YUY2")}, {320, 240, 16, QStringLiteral("YUY2")},
        {640, 480, 16, QStringLiteral("UYVY")}, {320, 240, 16, QStringLiteral("UYVY")},
        {1280, 720, 24, QStringLiteral("RGB")}, {640, 480, 32, QStringLiteral("RGB")},
        {160, 120, 24, QStringLiteral("RGB")},
    };
    return table;
}

bool FormatMatchesCandidate(const TVideoFormatDesc& offered, const TVideoFormatDesc& candidate) {
    // Candidate heights are positive, so the offered height is compared by its absolute value.
    // Bits are ignored for RGB: an offered 640x480 RGB/32 matches the 640x480 RGB/24 candidate.
    if (offered.Width != candidate.Width || std::abs(offered.Height) != candidate.Height) return false;
    if (offered.FourCC != candidate.FourCC) return false;
    return candidate.FourCC == QLatin1String("RGB") || offered.Bits == candidate.Bits;
}

// ---------------------------------------------------------------- TOtpScanner

TOtpScanner::TOtpScanner(TOtpFrameSource* source) : FSource(source) {}

// Overwrites the accepted and pending secrets with NULs before the strings are released.
TOtpScanner::~TOtpScanner() {
    FSecret.fill(QChar(u'\0'));
    FConfirmSecret.fill(QChar(u'\0'));
    FConfirmRaw.fill(QChar(u'\0'));
}

void TOtpScanner::SetStatus(const QString& s) {
    FStatus = s;
    if (OnStatus) OnStatus();
}

void TOtpScanner::SetScanning(bool on) {
    if (FScanning == on) return;
    FScanning = on;
    if (OnScanRun) OnScanRun(on);
}

bool TOtpScanner::ForceRgbOrYuy2() {
    if (!FSource || !FSource->Connected()) return false;
    if (FormatOk(FSource->CurrentFormat())) return true;
    const QVector<TVideoFormatDesc> offered = FSource->Formats();
    // A refused SetFormat, or one whose resulting format still fails FormatOk, moves on to the
    // next offered entry and then the next candidate.
    for (const TVideoFormatDesc& cand : FormatCandidates())
        for (int i = 0; i < offered.size(); ++i)
            if (FormatMatchesCandidate(offered[i], cand) && FSource->SetFormat(i) &&
                FormatOk(FSource->CurrentFormat()))
                return true;
    return false;
}

void TOtpScanner::UpdateStartStatus() {
    if (FSource && FSource->Live())
        SetStatus(FormatTR(QStringLiteral("%s — iniciando…"), DescribeFormat(FSource->CurrentFormat())));
    else if (FSource && FSource->Connected())
        SetStatus(TranslateTR(QStringLiteral("Conectada pero preview VFW falló. Pruebe Formato… / Fuente…")));
    else
        SetStatus(TranslateTR(QStringLiteral("No se pudo conectar la cámara.")));
}

void TOtpScanner::Start() {
    if (!FSource || FClosing) return;
    if (FSource->Connect()) {
        ForceRgbOrYuy2();
        FSource->StartPreview();
    }
    // Runs even when Connect fails, so the status line always explains the outcome.
    UpdateStartStatus();
    // Scanning needs frames: it runs once the preview is live (here, or after Formato… / Fuente…).
    SetScanning(FSource->Live());
}

bool TOtpScanner::GrabFrameToBitmap() {
    if (!FSource || !FSource->Live()) return false;
    quint64 serial = 0;
    QImage frame = FSource->GrabFrame(serial);
    // A frame smaller than C_SCAN_MIN_FRAME on either side counts as a failed grab. FFrameBmp then
    // keeps the previous frame.
    if (frame.isNull() || frame.width() < C_SCAN_MIN_FRAME || frame.height() < C_SCAN_MIN_FRAME) return false;
    FFrameBmp = std::move(frame);
    FFrameSerial = serial;
    return true;
}

void TOtpScanner::Tick(qint64 nowMs) {
    if (FClosing || Accepted()) return;
    ++FTicks;
    if (GrabFrameToBitmap()) {
        ++FOkGrabs;
        if (OnFrame) OnFrame();
    } else {
        ++FFailGrabs;
    }
    // If the window ticks every C_SCAN_TICK_MS (120), this refresh comes about every 960 ms.
    if (FTicks % 8 == 0)
        SetStatus(FormatTR(
            QStringLiteral("%s — grabs OK=%d fallos=%d (si el panel sigue negro: Formato RGB24 o "
                           "Fuente)"),
            DescribeFormat(FSource ? FSource->CurrentFormat() : TVideoFormatDesc()), FOkGrabs, FFailGrabs));
    // FRetriedPreview is never reset, so the retry happens at most once per scanner, even across
    // dialogs.
    if (FTicks == 5 && !FRetriedPreview && FSource && FSource->Connected() && !FSource->Live()) {
        FRetriedPreview = true;
        FSource->StartPreview();
    }
    const bool newFrame = !FDecodedAny || FFrameSerial != FDecodedSerial;
    // Example: with a decode at 1000 ms, a new frame at the 1120 ms tick is skipped and the one at
    // 1240 ms is decoded.
    if (FOkGrabs > 0 && newFrame && (!FDecodedOnce || nowMs - FLastDecodeTick >= C_SCAN_DECODE_GAP_MS)) {
        FDecodedOnce = true;
        FLastDecodeTick = nowMs;
        TryDecode();
    }
}

void TOtpScanner::TryDecode() {
    // FBusy blocks a nested call while the decoder runs. Accepted() stops decoding once a secret
    // is stored.
    if (FBusy || Accepted() || FFrameBmp.width() < C_SCAN_MIN_FRAME) return;
    // A camera that delivered nothing new hands back the frame already read: reading it again would
    // confirm a code from a single picture.
    if (FDecodedAny && FFrameSerial == FDecodedSerial) return;
    // The serial is recorded before decoding, so a frame that fails to decode is never tried
    // again.
    FDecodedAny = true;
    FDecodedSerial = FFrameSerial;
    FBusy = true;
    // A copy: the next grab may replace the frame while the decoder still reads it.
    const QImage copy = FFrameBmp.copy();
    QString text, msg;
    const bool found = DecodeQrFromBitmap(copy, text, msg);
    FBusy = false;
    if (found) ApplyDecodedText(text);
}

void TOtpScanner::ApplyDecodedText(const QString& qrText) {
    if (Accepted() || FClosing) return;
    TOtpParseInfo info;
    QString msg;
    if (!ParseOtpInput(qrText, info, msg)) {
        SetStatus(TranslateTR(msg));
        return;
    }
    const QString code = GetTotpCode(info.Secret);
    if (code.isEmpty()) {
        SetStatus(TranslateTR(QStringLiteral("QR leído pero el secret no genera TOTP válido.")));
        return;
    }
    // Secrets are compared case-insensitively, and a different secret restarts the count at 1.
    // Example: reads A, B, B accept B on the third read.
    if (!FConfirmSecret.isEmpty() && info.Secret.compare(FConfirmSecret, Qt::CaseInsensitive) == 0) {
        ++FConfirmHits;
    } else {
        FConfirmSecret = info.Secret;
        FConfirmRaw = qrText.trimmed();
        FConfirmHits = 1;
    }
    if (FConfirmHits < C_SCAN_CONFIRM_HITS) {
        SetStatus(FormatTR(QStringLiteral("QR detectado (%s) — confirmando lectura…"), code));
        return;
    }
    // Stores the first trimmed text of the agreeing run, not the latest one. Once FSecret is
    // non-empty, Accepted() halts Tick and TryDecode.
    FSecret = FConfirmRaw;
    SetStatus(TranslateTR(QStringLiteral("OTP confirmado. Cargando…")));
    Stop();
    if (OnAccepted) OnAccepted();
}

// FSource is used unchecked here, and both callers return early when it is null. Clearing the
// confirmation means two fresh reads are needed after a dialog. FTicks is kept.
void TOtpScanner::ResumeAfterDialog() {
    ForceRgbOrYuy2();
    FSource->StartPreview();
    FOkGrabs = 0;
    FFailGrabs = 0;
    FConfirmHits = 0;
    FConfirmSecret.clear();
    FConfirmRaw.clear();
    UpdateStartStatus();
    SetScanning(FSource->Live());
}

void TOtpScanner::FormatDialog(const TChooser& choose) {
    if (!FSource || FClosing) return;
    FSource->StopPreview();
    const QVector<TVideoFormatDesc> formats = FSource->Formats();
    if (FSource->Connected() && !formats.isEmpty() && choose) {
        QStringList items;
        int current = -1;
        const TVideoFormatDesc now = FSource->CurrentFormat();
        for (int i = 0; i < formats.size(); ++i) {
            items << DescribeFormat(formats[i]);
            // current stays -1 when the format in use equals none of those offered.
            if (formats[i] == now) current = i;
        }
        const int chosen = choose(items, current);
        // A chooser answer of -1 or out of range leaves the format unchanged, but the preview
        // still resumes.
        if (chosen >= 0 && chosen < formats.size()) FSource->SetFormat(chosen);
    }
    ResumeAfterDialog();
}

void TOtpScanner::SourceDialog(const TChooser& choose) {
    if (!FSource || FClosing) return;
    FSource->StopPreview();
    if (!FSource->Connected()) FSource->Connect();
    if (FSource->Connected() && choose) {
        const QStringList devices = FSource->Devices();
        const int current = FSource->CurrentDevice();
        const int chosen = devices.isEmpty() ? -1 : choose(devices, current);
        // Picking the device already in use does not reconnect.
        if (chosen >= 0 && chosen < devices.size() && chosen != current) {
            FSource->SelectDevice(chosen);
            FSource->Connect();
        }
    }
    // If the switch left the camera disconnected, one more Connect is tried before resuming.
    if (!FSource->Connected()) FSource->Connect();
    ResumeAfterDialog();
}

bool TOtpScanner::Use(QString& msg) {
    msg.clear();
    if (!Accepted()) {
        msg = QStringLiteral("Aún no se ha leído un OTP válido.");
        return false;
    }
    Stop();
    return true;
}

void TOtpScanner::Stop() {
    if (FClosing) return;
    FClosing = true;
    SetScanning(false);
    if (FSource) FSource->StopPreview();
}
