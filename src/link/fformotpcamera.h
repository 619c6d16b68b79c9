#pragma once
// The webcam scanner window: the camera's picture, a status line, "Fuente…", "Formato…" and "Usar".
// Its rules live in TOtpScanner (uotpcamera.h); the window shows what the scanner says, runs its
// 120 ms scan timer and closes with OK once the scanner accepted a read. Its size and place are
// remembered under "OtpCamera".
#include "forms/fformbase.h"
#include "link/uotpcamera.h"

#include <QElapsedTimer>
#include <memory>

class QFrame;
class QLabel;
class QTimer;
class TOtpPreviewBox;

class TFormOtpCamera : public TFormBaseSalir {
    Q_OBJECT
public:
    // Without a source the window uses the PC's camera; a given source is owned by the window.
    explicit TFormOtpCamera(std::unique_ptr<TOtpFrameSource> source = nullptr, QWidget* parent = nullptr);
    ~TFormOtpCamera() override;

    QLabel* lblHint = nullptr;
    QFrame* pnlVideo = nullptr;
    TOtpPreviewBox* imgPreview = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnSource = nullptr;
    QPushButton* btnFormat = nullptr;
    QPushButton* btnOk = nullptr;
    QTimer* tmrScan = nullptr;

    TOtpScanner& Scanner() { return *FScanner; }
    // The accepted QR text; empty until a read was confirmed.
    QString Secret() const { return FScanner->Secret(); }

    void tmrScanTimer();
    void btnFormatClick();
    void btnSourceClick();
    void btnOkClick();
    bool ShouldPersistBounds() override { return false; }

protected:
    void FormShow() override;
    void DoClose() override;

private:
    std::unique_ptr<TOtpFrameSource> FSource;
    std::unique_ptr<TOtpScanner> FScanner;
    QElapsedTimer FClock;
    bool FStarted = false;
};

// Runs a list of choices (video formats or devices) through the prompt seam; the chosen row, or -1.
int ChooseCameraOption(QWidget* owner, const QString& caption, const QStringList& items, int current);

// Reads a one-time-password QR with the webcam; true with the raw QR text of the confirmed read.
// Without a camera it says so and returns false at once.
bool CaptureOtpFromCamera(QString& raw);
