// The webcam scanner with frames handed in by a fake camera: the confirmation of two equal reads,
// grabs and decodes on the scan loop, the choice of video format, the format and source dialogs,
// and the window's wiring.
#include "common/testutil.h"
#include "forms/uprompt_script.h"
#include "link/fformotpcamera.h"
#include "link/uotpcamera.h"
#include "link/uotpinput.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

namespace {

const QString kOtpUri =
    QStringLiteral("otpauth://totp/Mi%20banco:jose%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Mi%20banco");

QImage qrPicture(const char* name) {
    QImage img(zmtest::fixturePath(QStringLiteral("qr/") + QLatin1String(name)));
    // Cameras deliver 32-bit frames.
    return img.convertToFormat(QImage::Format_RGB32);
}

class FakeCamera : public TOtpFrameSource {
public:
    bool CanConnect = true;
    bool CanPreview = true;
    bool IsConnected = false;
    bool IsLive = false;
    TVideoFormatDesc Current{640, 480, 24, QStringLiteral("RGB")};
    QVector<TVideoFormatDesc> Offered;
    QStringList Names{QStringLiteral("Cámara A"), QStringLiteral("Cámara B")};
    int Device = 0;
    int Connects = 0;
    QList<int> SetFormats;
    // Frames handed out one per grab; the last one stays: filmed again and again by a live camera
    // (a new frame each grab), or handed back as it was by a stalled one (the same frame number).
    std::deque<QImage> Frames;
    QImage Last;
    bool Stalled = false;
    quint64 Serial = 0;

    bool Connect() override {
        ++Connects;
        IsLive = false;
        IsConnected = CanConnect;
        return IsConnected;
    }
    void Disconnect() override { IsConnected = IsLive = false; }
    bool Connected() const override { return IsConnected; }
    bool StartPreview() override {
        IsLive = IsConnected && CanPreview;
        return IsLive;
    }
    void StopPreview() override { IsLive = false; }
    bool Live() const override { return IsLive; }
    TVideoFormatDesc CurrentFormat() const override { return IsConnected ? Current : TVideoFormatDesc(); }
    QVector<TVideoFormatDesc> Formats() const override {
        return IsConnected ? Offered : QVector<TVideoFormatDesc>();
    }
    bool SetFormat(int index) override {
        SetFormats << index;
        Current = Offered.value(index);
        return true;
    }
    QStringList Devices() const override { return Names; }
    int CurrentDevice() const override { return Device; }
    void SelectDevice(int index) override { Device = index; }
    QImage GrabFrame(quint64& serial) override {
        if (!Frames.empty()) {
            Last = Frames.front();
            Frames.pop_front();
            ++Serial;
        } else if (!Stalled) {
            ++Serial;
        }
        serial = Serial;
        return Last;
    }
};

// Ticks the scan loop every 120 ms from a start time; returns the time after the last tick.
qint64 runTicks(TOtpScanner& s, int n, qint64 from = 1000) {
    for (int i = 0; i < n; ++i, from += C_SCAN_TICK_MS)
        s.Tick(from);
    return from;
}

TEST(OtpCamera, FormatRules) {
    const struct {
        TVideoFormatDesc f;
        bool ok;
        const char* text;
    } cases[] = {
        {{640, 480, 24, QStringLiteral("RGB")}, true, "640x480 RGB/24bpp"},
        {{320, 240, 16, QStringLiteral("RGB")}, true, "320x240 RGB/16bpp"},
        {{1280, 720, 32, QStringLiteral("RGB")}, true, "1280x720 RGB/32bpp"},
        {{640, 480, 8, QStringLiteral("RGB")}, false, "640x480 RGB/8bpp"},
        {{640, 480, 16, QStringLiteral("YUY2")}, true, "640x480 YUY2/16bpp"},
        {{640, 480, 16, QStringLiteral("UYVY")}, true, "640x480 UYVY/16bpp"},
        {{640, 480, 12, QStringLiteral("I420")}, true, "640x480 I420/12bpp"},
        {{640, 480, 12, QStringLiteral("NV12")}, false, "640x480 NV12/12bpp"},
        {{1920, 1080, 24, QStringLiteral("MJPG")}, false, "1920x1080 MJPG/24bpp"},
        {{}, false, "sin formato"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatOk(c.f), c.ok) << c.text;
        EXPECT_EQ(DescribeFormat(c.f), QString::fromUtf8(c.text));
    }
}

TEST(OtpCamera, ChoosesTheFirstCandidateTheCameraOffers) {
    FakeCamera cam;
    TOtpScanner s(&cam);
    // Already usable: kept, nothing is set.
    cam.Connect();
    EXPECT_TRUE(s.ForceRgbOrYuy2());
    EXPECT_TRUE(cam.SetFormats.isEmpty());

    // MJPG: the candidates are tried in their own order, not the camera's. 640x480 RGB is not
    // offered, 320x240 RGB is (as 32-bit), and comes before any YUY2.
    cam.Current = {1920, 1080, 24, QStringLiteral("MJPG")};
    cam.Offered = {{1920, 1080, 24, QStringLiteral("MJPG")},
                   {640, 480, 16, QStringLiteral("YUY2")},
                   {320, 240, 32, QStringLiteral("RGB")},
                   {640, 480, 24, QStringLiteral("MJPG")}};
    EXPECT_TRUE(s.ForceRgbOrYuy2());
    EXPECT_EQ(cam.SetFormats, QList<int>{2});
    EXPECT_EQ(cam.Current, cam.Offered[2]);

    // Only compressed formats: nothing usable, and the format stays as it was.
    cam.SetFormats.clear();
    cam.Current = {1920, 1080, 24, QStringLiteral("MJPG")};
    cam.Offered = {{1920, 1080, 24, QStringLiteral("MJPG")}, {640, 480, 12, QStringLiteral("NV12")}};
    EXPECT_FALSE(s.ForceRgbOrYuy2());
    EXPECT_TRUE(cam.SetFormats.isEmpty());
}

TEST(OtpCamera, TwoEqualReadsAreNeededAndTheFirstTextIsKept) {
    FakeCamera cam;
    cam.Frames = {qrPicture("otp.png")};
    TOtpScanner s(&cam);
    int accepted = 0, frames = 0;
    QList<bool> runs;
    s.OnAccepted = [&] { ++accepted; };
    s.OnFrame = [&] { ++frames; };
    s.OnScanRun = [&](bool on) { runs << on; };

    s.Start();
    EXPECT_EQ(s.Status(), QStringLiteral("640x480 RGB/24bpp — iniciando…"));
    EXPECT_EQ(runs, QList<bool>{true});

    // First tick: a frame, a decode, one read: not enough.
    s.Tick(1000);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(s.ConfirmHits(), 1);
    EXPECT_FALSE(s.Accepted());
    EXPECT_TRUE(s.Status().startsWith(QStringLiteral("QR detectado (")));
    EXPECT_TRUE(s.Status().endsWith(QStringLiteral(") — confirmando lectura…")));
    // 120 ms later the frame is shown again but not decoded (one decode per 200 ms).
    s.Tick(1120);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(s.ConfirmHits(), 1);
    EXPECT_FALSE(s.Accepted());
    // The second read of the same secret accepts it.
    s.Tick(1240);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(s.Secret(), kOtpUri);
    EXPECT_EQ(s.Status(), QStringLiteral("OTP confirmado. Cargando…"));
    EXPECT_TRUE(s.Closing());
    EXPECT_FALSE(cam.IsLive);
    EXPECT_EQ(runs, (QList<bool>{true, false}));
    // Nothing happens after acceptance.
    s.Tick(2000);
    s.ApplyDecodedText(QStringLiteral("JBSWY3DPEHPK3PXQ"));
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(s.Ticks(), 3);
    QString msg;
    EXPECT_TRUE(s.Use(msg));
}

TEST(OtpCamera, AStalledCameraNeverConfirmsFromOneFrame) {
    // The camera delivers one frame and then nothing: each grab hands back that frame again.
    FakeCamera cam;
    cam.Stalled = true;
    cam.Frames = {qrPicture("otp.png")};
    TOtpScanner s(&cam);
    int accepted = 0;
    s.OnAccepted = [&] { ++accepted; };
    s.Start();
    qint64 now = runTicks(s, 10);
    EXPECT_EQ(s.OkGrabs(), 10); // still shown
    EXPECT_EQ(s.ConfirmHits(), 1);
    EXPECT_EQ(accepted, 0);
    // A second frame of the same code confirms it.
    cam.Frames = {qrPicture("otp.png")};
    runTicks(s, 1, now);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(s.Secret(), kOtpUri);
}

TEST(OtpCamera, ConfirmationCountsTheSameSecretOnly) {
    FakeCamera cam;
    TOtpScanner s(&cam);
    int accepted = 0;
    s.OnAccepted = [&] { ++accepted; };
    const QString a = QStringLiteral("  otpauth://totp/A?secret=jbswy3dpehpk3pxp  ");
    const QString b = QStringLiteral("otpauth://totp/B?secret=GEZDGNBVGY3TQOJQ");
    s.ApplyDecodedText(a);
    s.ApplyDecodedText(b); // another secret restarts the count
    EXPECT_EQ(s.ConfirmHits(), 1);
    EXPECT_EQ(s.ConfirmSecret(), QStringLiteral("GEZDGNBVGY3TQOJQ"));
    s.ApplyDecodedText(a);
    EXPECT_EQ(s.ConfirmHits(), 1);
    EXPECT_EQ(accepted, 0);
    // The same secret in another letter case counts; the text kept is the first read's, trimmed.
    s.ApplyDecodedText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(s.Secret(), a.trimmed());
}

TEST(OtpCamera, ReadsThatAreNoOtpOnlyShowInTheStatus) {
    FakeCamera cam;
    cam.Frames = {qrPicture("web.png")};
    TOtpScanner s(&cam);
    s.Start();
    runTicks(s, 7);
    EXPECT_FALSE(s.Accepted());
    EXPECT_EQ(s.ConfirmHits(), 0);
    EXPECT_FALSE(s.Status().contains(QStringLiteral("iniciando")));
    EXPECT_FALSE(s.Status().isEmpty());
    // A secret too short for a code: its own message.
    s.ApplyDecodedText(QStringLiteral("otpauth://totp/X?secret=A"));
    EXPECT_FALSE(s.Accepted());
    EXPECT_TRUE(s.Scanning());

    QString msg;
    EXPECT_FALSE(s.Use(msg));
    EXPECT_EQ(msg, QStringLiteral("Aún no se ha leído un OTP válido."));
    EXPECT_TRUE(s.Scanning());
}

TEST(OtpCamera, SmallOrMissingFramesAreFailedGrabs) {
    FakeCamera cam;
    cam.Frames = {QImage(7, 7, QImage::Format_RGB32), QImage(), QImage(100, 5, QImage::Format_RGB32)};
    TOtpScanner s(&cam);
    s.Start();
    runTicks(s, 8);
    EXPECT_EQ(s.OkGrabs(), 0);
    EXPECT_EQ(s.FailGrabs(), 8);
    EXPECT_TRUE(s.LastFrame().isNull());
    // Every 8th tick the counters are shown.
    EXPECT_EQ(s.Status(), QStringLiteral("640x480 RGB/24bpp — grabs OK=0 fallos=8 (si el panel sigue negro: "
                                         "Formato RGB24 o Fuente)"));
}

TEST(OtpCamera, StartWithoutCameraOrPreview) {
    FakeCamera none;
    none.CanConnect = false;
    TOtpScanner a(&none);
    a.Start();
    EXPECT_EQ(a.Status(), QStringLiteral("No se pudo conectar la cámara."));
    EXPECT_FALSE(a.Scanning());
    EXPECT_EQ(a.Ticks(), 0);

    FakeCamera noPreview;
    noPreview.CanPreview = false;
    noPreview.Frames = {qrPicture("otp.png")};
    TOtpScanner b(&noPreview);
    b.Start();
    EXPECT_EQ(b.Status(), QStringLiteral("Conectada pero preview VFW falló. Pruebe Formato… / Fuente…"));
    EXPECT_FALSE(b.Scanning());

    // "Formato…" with a preview that works now: scanning begins with fresh counters.
    noPreview.CanPreview = true;
    noPreview.Offered = {{640, 480, 16, QStringLiteral("YUY2")}, {640, 480, 24, QStringLiteral("RGB")}};
    QStringList shown;
    b.FormatDialog([&](const QStringList& items, int current) {
        shown = items;
        EXPECT_EQ(current, 1);
        return 0;
    });
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("640x480 YUY2/16bpp"), QStringLiteral("640x480 RGB/24bpp")}));
    EXPECT_EQ(noPreview.SetFormats, QList<int>{0});
    EXPECT_TRUE(b.Scanning());
    EXPECT_EQ(b.Status(), QStringLiteral("640x480 YUY2/16bpp — iniciando…"));
    EXPECT_EQ(b.OkGrabs(), 0);
    runTicks(b, 3);
    EXPECT_TRUE(b.Accepted());
}

TEST(OtpCamera, FormatAndSourceDialogsResetTheConfirmation) {
    FakeCamera cam;
    cam.Frames = {qrPicture("otp.png")};
    TOtpScanner s(&cam);
    s.Start();
    s.Tick(1000);
    ASSERT_EQ(s.ConfirmHits(), 1);

    // Cancelled format dialog: nothing set, yet the pending read and counters start again.
    s.FormatDialog([](const QStringList&, int) { return -1; });
    EXPECT_TRUE(cam.SetFormats.isEmpty());
    EXPECT_EQ(s.ConfirmHits(), 0);
    EXPECT_EQ(s.OkGrabs(), 0);
    EXPECT_TRUE(cam.IsLive);

    // Another device: selected and connected; the same one: no reconnection.
    const int connects = cam.Connects;
    s.SourceDialog([](const QStringList& items, int current) {
        EXPECT_EQ(items.size(), 2);
        EXPECT_EQ(current, 0);
        return 1;
    });
    EXPECT_EQ(cam.Device, 1);
    EXPECT_EQ(cam.Connects, connects + 1);
    s.SourceDialog([](const QStringList&, int current) { return current; });
    EXPECT_EQ(cam.Connects, connects + 1);

    // A camera that was not connected is connected before the device list is offered.
    FakeCamera late;
    late.CanConnect = false;
    TOtpScanner t(&late);
    t.Start();
    late.CanConnect = true;
    bool asked = false;
    t.SourceDialog([&](const QStringList&, int) {
        asked = true;
        return -1;
    });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(t.Scanning());
}

TEST(OtpCamera, WindowShowsTheScannerAndClosesOnAcceptance) {
    TOvScriptedPrompt prompt;
    auto owned = std::make_unique<FakeCamera>();
    FakeCamera* cam = owned.get();
    cam->Frames = {qrPicture("otp.png")};
    TFormOtpCamera f(std::move(owned));
    EXPECT_FALSE(f.btnOk->isEnabled());

    // "Usar" before any read: the message, and the window stays.
    f.btnOk->setEnabled(true);
    f.btnOkClick();
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("Aún no se ha leído un OTP válido."));
    EXPECT_NE(f.ModalResult(), mrOk);

    f.Scanner().Start();
    EXPECT_TRUE(f.tmrScan->isActive());
    EXPECT_EQ(f.lblStatus->text(), QStringLiteral("640x480 RGB/24bpp — iniciando…"));
    f.Scanner().Tick(1000);
    EXPECT_TRUE(f.lblStatus->text().startsWith(QStringLiteral("QR detectado")));
    f.Scanner().Tick(1300);
    EXPECT_FALSE(f.tmrScan->isActive());
    EXPECT_TRUE(f.btnOk->isEnabled());
    EXPECT_EQ(f.ModalResult(), mrOk);
    EXPECT_EQ(f.Secret(), kOtpUri);
}

TEST(OtpCamera, CaptureWithoutCameraSaysSo) {
    TOvScriptedPrompt prompt;
    SetWebcamProbe([] { return false; });
    QString raw = QStringLiteral("old");
    EXPECT_FALSE(CaptureOtpFromCamera(raw));
    EXPECT_TRUE(raw.isEmpty());
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("No se detectó ninguna cámara en este equipo."));
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
    SetWebcamProbe({});
}

TEST(OtpCamera, RealCameraSourceWithoutDevicesStaysCalm) {
    // The PC's camera on a machine that has none: no connection, no frames, no hang.
    std::unique_ptr<TOtpFrameSource> src = CreateCameraFrameSource();
    TOtpScanner s(src.get());
    s.Start();
    if (src->Connected()) GTEST_SKIP() << "this machine has a camera";
    EXPECT_EQ(s.Status(), QStringLiteral("No se pudo conectar la cámara."));
    EXPECT_FALSE(s.Scanning());
    quint64 serial = 7;
    EXPECT_TRUE(src->GrabFrame(serial).isNull());
    EXPECT_TRUE(src->Formats().isEmpty());
    EXPECT_TRUE(src->CurrentFormat().IsNull());
}

} // namespace
