// Shows the password generator, the webcam scanner and the key-entry editor's TOTP area, to look at
// them by hand. Settings and the sample vault go to a temporary folder.
//     ./demo_qrscan_windows gen|gen-done|camera|camera-demo|formats|clave-otp|clave-otpqr|clave-cred
//                           [language] [QR picture]
// gen-done presses "Generar clave" once; camera uses this PC's camera (on a machine without one it
// shows the "no camera" state); camera-demo feeds the scanner a picture (a web address QR by
// default, so it keeps scanning) through a fake camera; formats opens the video format choice;
// clave-otp opens the key-entry editor on its TOTP tab over a paired sample vault, clave-otpqr and
// clave-cred then press the TOTP and the credential QR buttons.
#include "base/uilang.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/fformotpcamera.h"
#include "link/uotpinput.h"
#include "vault/udatabase.h"
#include "workspace/uclaveedit.h"
#include "workspace/ugenclave.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// A camera that shows a still picture on a grey desk, with a little noise so frames differ.
class TStillCamera : public TOtpFrameSource {
public:
    explicit TStillCamera(const QImage& picture) {
        FFrame = QImage(640, 480, QImage::Format_RGB32);
        FFrame.fill(QColor(96, 96, 96));
        QPainter p(&FFrame);
        const QImage scaled = picture.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage((640 - scaled.width()) / 2, (480 - scaled.height()) / 2, scaled);
    }
    bool Connect() override { return FConnected = true; }
    void Disconnect() override { FConnected = FLive = false; }
    bool Connected() const override { return FConnected; }
    bool StartPreview() override { return FLive = FConnected; }
    void StopPreview() override { FLive = false; }
    bool Live() const override { return FLive; }
    TVideoFormatDesc CurrentFormat() const override { return FFormats.value(FCurrent); }
    QVector<TVideoFormatDesc> Formats() const override { return FFormats; }
    bool SetFormat(int index) override {
        FCurrent = index;
        return true;
    }
    QStringList Devices() const override {
        return {QStringLiteral("Integrated Camera"), QStringLiteral("USB Video Device")};
    }
    int CurrentDevice() const override { return FDevice; }
    void SelectDevice(int index) override { FDevice = index; }
    QImage GrabFrame() override { return FFrame; }

private:
    QImage FFrame;
    QVector<TVideoFormatDesc> FFormats = {{1280, 720, 24, QStringLiteral("MJPG")},
                                          {640, 480, 16, QStringLiteral("YUY2")},
                                          {320, 240, 16, QStringLiteral("YUY2")},
                                          {640, 480, 32, QStringLiteral("RGB")}};
    int FCurrent = 1;
    int FDevice = 0;
    bool FConnected = false;
    bool FLive = false;
};

void clickGenerateLater() {
    QTimer::singleShot(600, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormGenClave*>(w); f && f->isVisible()) f->btnGenerateKey->click();
    });
}

// A paired vault with one entry that has a TOTP secret.
bool openSampleVault(const QString& folder, TClaveRec& entry) {
    QString err, pairQr;
    qint64 root = 0;
    if (!Vault.CreateVault(folder + QStringLiteral("/demo.zandordb"), QStringLiteral("demo-password"),
                           QString(), err) ||
        !Vault.EnsureRootGrupo(root, err) ||
        !Vault.ConfigurePairing(QStringLiteral("482915"), 10, pairQr, err))
        return false;
    entry = NewClaveRec();
    entry.GrupoId = root;
    entry.Titulo = QStringLiteral("Banca en línea");
    entry.Usuario = QStringLiteral("tesoreria@example.com");
    entry.Clave = QStringLiteral("N0-es-real!");
    entry.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    entry.OtpDesc = QStringLiteral("Banco: tesoreria");
    return Vault.InsertClave(entry, err);
}

// Once the editor is shown: its TOTP tab, and optionally one of its buttons pressed.
void onEditorLater(std::function<QAbstractButton*(TFormClaveEdit*)> button) {
    QTimer::singleShot(700, [button] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormClaveEdit*>(w); f && f->isVisible()) {
                f->pgData->setCurrentWidget(f->tsotp);
                if (button) QTimer::singleShot(500, f, [f, button] { button(f)->click(); });
                return;
            }
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    OvInstallPromptMessageHandler();

    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("es");
    const QString picture =
        argc > 3 ? QString::fromLocal8Bit(argv[3])
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/fixtures/qr/web.png");
    SavePersistedAppLanguage(lang);
    ActivateAppLanguage(lang);

    if (which == QLatin1String("gen") || which == QLatin1String("gen-done")) {
        if (which == QLatin1String("gen-done")) clickGenerateLater();
        QString clave;
        const bool ok = ShowGenClaveDialog(clave);
        std::printf("accepted=%d length=%d\n", int(ok), int(clave.size()));
    } else if (which == QLatin1String("camera")) {
        TFormOtpCamera f;
        ApplyEffectiveAppLanguage(&f);
        OvExecModal(&f);
    } else if (which == QLatin1String("camera-demo") || which == QLatin1String("formats")) {
        TFormOtpCamera f(std::make_unique<TStillCamera>(QImage(picture)));
        ApplyEffectiveAppLanguage(&f);
        if (which == QLatin1String("formats")) QTimer::singleShot(800, &f, [&f] { f.btnFormat->click(); });
        if (OvExecModal(&f) == mrOk) std::printf("read: %s\n", qPrintable(f.Secret()));
    } else if (which.startsWith(QLatin1String("clave-"))) {
        QTemporaryDir vaultDir;
        TClaveRec entry;
        if (!openSampleVault(vaultDir.path(), entry)) return 1;
        // The camera's button as on a PC with a camera (here it opens the scanner without one).
        SetWebcamProbe([] { return true; });
        if (which == QLatin1String("clave-otpqr"))
            onEditorLater([](TFormClaveEdit* f) { return f->btnQrOtp1; });
        else if (which == QLatin1String("clave-cred"))
            onEditorLater([](TFormClaveEdit* f) { return f->btnQrClave; });
        else
            onEditorLater({});
        EditClaveDialog(entry, false);
        Vault.CloseVault();
    } else {
        std::fprintf(stderr,
                     "usage: %s gen|gen-done|camera|camera-demo|formats|clave-otp|clave-otpqr|clave-cred "
                     "[language] [QR picture]\n",
                     argv[0]);
        return 2;
    }
    return 0;
}
