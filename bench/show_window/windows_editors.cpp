// The key-entry editor and the windows it opens: the group editor, the script and sequence editors
// and their pickers, the TOTP code, the password generator and the QR scanner (on this PC's camera or
// on a still picture).
#include "show_window.h"

#include "base/ovpersistencia.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/fformotpcamera.h"
#include "link/fformotpshow.h"
#include "link/uotpinput.h"
#include "workspace/uclaveedit.h"
#include "workspace/ugenclave.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uiconweb.h"
#include "workspace/ukblayouts.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>
#include <memory>

namespace {

// A camera that shows a still picture on a grey desk.
class TStillCamera : public TOtpFrameSource {
public:
    // Builds a 640×480 grey frame with the picture scaled to fit 300×300, keeping its aspect, and
    // centred: a 600×400 picture becomes 300×200 and is drawn at (170, 140). An unreadable path
    // gives an empty picture, which leaves only the grey desk.
    explicit TStillCamera(const QImage& picture) {
        FFrame = QImage(640, 480, QImage::Format_RGB32);
        FFrame.fill(QColor(96, 96, 96));
        QPainter p(&FFrame);
        const QImage scaled = picture.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage((640 - scaled.width()) / 2, (480 - scaled.height()) / 2, scaled);
    }
    // Connecting always succeeds; preview goes live only while connected, and disconnecting clears
    // both flags.
    bool Connect() override { return FConnected = true; }
    void Disconnect() override { FConnected = FLive = false; }
    bool Connected() const override { return FConnected; }
    bool StartPreview() override { return FLive = FConnected; }
    void StopPreview() override { FLive = false; }
    bool Live() const override { return FLive; }
    // QVector::value gives a default format for an index outside the list; SetFormat stores any
    // index it is given and reports success.
    TVideoFormatDesc CurrentFormat() const override { return FFormats.value(FCurrent); }
    QVector<TVideoFormatDesc> Formats() const override { return FFormats; }
    bool SetFormat(int index) override {
        FCurrent = index;
        return true;
    }
    // Two device names to choose from; choosing one only stores its index, and the frame stays the
    // same.
    QStringList Devices() const override {
        return {QStringLiteral("Integrated Camera"), QStringLiteral("USB Video Device")};
    }
    int CurrentDevice() const override { return FDevice; }
    void SelectDevice(int index) override { FDevice = index; }
    // Every grab returns the same still frame with serial 0.
    QImage GrabFrame(quint64& serial) override {
        serial = 0;
        return FFrame;
    }

private:
    QImage FFrame;
    // Four formats; FCurrent starts at index 1, the second of them.
    QVector<TVideoFormatDesc> FFormats = {{1280, 720, 24, QStringLiteral("MJPG")},
                                          {640, 480, 16, QStringLiteral("YUY2")},
                                          {320, 240, 16, QStringLiteral("YUY2")},
                                          {640, 480, 32, QStringLiteral("RGB")}};
    int FCurrent = 1;
    int FDevice = 0;
    bool FConnected = false;
    bool FLive = false;
};

// The first option is the picture's path; with none, the web-address QR fixture from the source
// tree is used.
QString qrPicture(const TShowContext& c) {
    return c.Option(0, QStringLiteral(ZM_SOURCE_DIR "/tests/fixtures/qr/web.png"));
}

int stillCamera(const TShowContext& c, bool formats) {
    // The still camera is handed to the scanner form, which takes ownership of it.
    TFormOtpCamera f(std::make_unique<TStillCamera>(QImage(qrPicture(c))));
    // f is the timer's context, so the click is dropped if the form is gone; 800 ms lets the
    // window come up before the format choice opens.
    if (formats) QTimer::singleShot(800, &f, [&f] { f.btnFormat->click(); });
    // Prints the secret read only when the scanner is closed with OK.
    if (OvExecModalInAppLanguage(&f) == mrOk) std::printf("read: %s\n", qPrintable(f.Secret()));
    return 0;
}

// The sample entry in its editor; tab: the page shown first.
int claveEditor(const TShowContext& c, int tab) {
    // The index is written to the editor's persisted settings, so it opens on that page; -1 leaves
    // the stored page as it is.
    if (tab >= 0)
        TOvPersistencia(QStringLiteral("TFormClaveEdit"))
            .SaveDataInteger(QStringLiteral("PgDataTabIndex"), tab);
    // Edits a copy, so the sample's entry stays as built.
    TClaveRec entry = c.Sample->FullEntry;
    EditClaveDialog(entry, false);
    return 0;
}

// The sample entry's TOTP page, on a PC with a camera, and optionally one of its buttons pressed.
int claveOtp(const TShowContext& c, std::function<QAbstractButton*(TFormClaveEdit*)> button) {
    // The webcam probe always answers true, so the page behaves as on a PC with a camera.
    SetWebcamProbe([] { return true; });
    // 700 ms after the editor is visible it switches to the TOTP tab, then clicks the chosen
    // button 500 ms later; with no button, nothing is clicked.
    OnWindowShown<TFormClaveEdit>(
        [button](TFormClaveEdit* f) {
            f->pgData->setCurrentWidget(f->tsotp);
            if (button) QTimer::singleShot(500, f, [f, button] { button(f)->click(); });
        },
        700);
    TClaveRec entry = c.Sample->FullEntry;
    EditClaveDialog(entry, false);
    return 0;
}

int scriptEditor(bool picker) {
    // With picker set, the command picker opens as soon as the editor window is visible.
    if (picker) OnWindowShown<TFormScriptEdit>([](TFormScriptEdit* f) { f->btnScriptCmds->click(); });
    TScriptRec s = SampleScript();
    EditScriptDialog(s, false);
    return 0;
}

int generator(bool generate) {
    if (generate) OnWindowShown<TFormGenClave>([](TFormGenClave* f) { f->btnGenerateKey->click(); });
    QString clave;
    const bool ok = ShowGenClaveDialog(clave);
    // Prints only whether the dialog was accepted and the password's length, never the password
    // itself.
    std::printf("accepted=%d length=%d\n", int(ok), int(clave.size()));
    return 0;
}

} // namespace

void AddEditorWindows(std::vector<TShowWindow>& out) {
    out.push_back(
        {"clave", "[TAB 0-5]: the key-entry editor on a full sample entry", true,
         [](const TShowContext& c) { return claveEditor(c, c.Option(0, QStringLiteral("-1")).toInt()); }});
    out.push_back({"clave-new", "the key-entry editor on a new entry", true, [](const TShowContext& c) {
                       // A blank record placed in the sample group and opened as new.
                       TClaveRec fresh = NewClaveRec();
                       fresh.GrupoId = c.Sample->Group.Id;
                       EditClaveDialog(fresh, true);
                       return 0;
                   }});
    out.push_back({"clave-otp", "the key-entry editor's TOTP page, on a PC with a camera", true,
                   [](const TShowContext& c) { return claveOtp(c, nullptr); }});
    out.push_back({"clave-otpqr", "the same, with the TOTP QR window", true, [](const TShowContext& c) {
                       return claveOtp(c, [](TFormClaveEdit* f) { return f->btnQrOtp1; });
                   }});
    out.push_back({"clave-cred", "the same, with the credential QR window", true, [](const TShowContext& c) {
                       return claveOtp(c, [](TFormClaveEdit* f) { return f->btnQrClave; });
                   }});
    out.push_back({"grupo", "the group editor", true, [](const TShowContext& c) {
                       TGrupoRec g = c.Sample->Group;
                       EditGrupoDialog(g, false);
                       return 0;
                   }});
    out.push_back(
        {"script", "the script editor", false, [](const TShowContext&) { return scriptEditor(false); }});
    out.push_back({"script-picker", "the script editor with its command picker", false,
                   [](const TShowContext&) { return scriptEditor(true); }});
    out.push_back({"keys", "the key picker", false, [](const TShowContext&) {
                       // The key picker is given a throwaway text box as its target, which is
                       // destroyed when the call returns.
                       QPlainTextEdit target;
                       ShowScriptKeyCommandsHelp(&target);
                       return 0;
                   }});
    out.push_back({"sequence", "the sequence editor", false, [](const TShowContext&) {
                       TSecuenciaRec s = SampleSecuencia();
                       EditSecuenciaDialog(s, false);
                       return 0;
                   }});
    out.push_back({"iconweb", "the icon web sources", false, [](const TShowContext&) {
                       ShowIconWebSourcesDialog();
                       return 0;
                   }});
    out.push_back({"kbhelp", "the keyboard layout help", false, [](const TShowContext&) {
                       ShowKeyboardCompatHelp();
                       return 0;
                   }});
    out.push_back({"otp", "the TOTP code window", false, [](const TShowContext&) {
                       ShowTotpCodeDialog(QStringLiteral("ACME: alice@example.com"),
                                          QStringLiteral("JBSWY3DPEHPK3PXP"));
                       return 0;
                   }});
    out.push_back(
        {"gen", "the password generator", false, [](const TShowContext&) { return generator(false); }});
    out.push_back({"gen-done", "the password generator after \"Generar clave\"", false,
                   [](const TShowContext&) { return generator(true); }});
    out.push_back({"camera", "the QR scanner on this PC's camera (or its no-camera state)", false,
                   [](const TShowContext&) {
                       // The scanner with no camera passed in, so it uses this PC's own device, or
                       // shows its no-camera state.
                       TFormOtpCamera f;
                       OvExecModalInAppLanguage(&f);
                       return 0;
                   }});
    out.push_back({"camera-demo",
                   "[PICTURE]: the QR scanner on a still picture (a web address QR by default)", false,
                   [](const TShowContext& c) { return stillCamera(c, false); }});
    out.push_back({"formats", "[PICTURE]: the same, with the video format choice", false,
                   [](const TShowContext& c) { return stillCamera(c, true); }});
}
