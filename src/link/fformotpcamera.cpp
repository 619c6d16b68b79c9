/*
 * Runs a modal window that scans an OTP QR code with a camera. The form owns a frame source (the
 * given one, or a camera source when none is given) and a TOtpScanner built on it, and connects
 * the scanner's callbacks to its widgets. OnScanRun starts and stops a timer whose ticks pass the
 * elapsed milliseconds to Tick. OnFrame repaints the preview, OnStatus updates the status label,
 * and OnAccepted closes the form with mrOk. Scanning begins after the first show and stops on
 * close and in the destructor. CaptureOtpFromCamera runs the form and returns its Secret(), and
 * ChooseCameraOption serves the source and format lists.
 */
#include "link/fformotpcamera.h"

#include "base/uconfig.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/uotpinput.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// The camera's picture, scaled to fit the panel and centred, on the panel's dark background.
class TOtpPreviewBox : public QWidget {
public:
    // paintEvent fills the whole rectangle itself, so Qt can skip erasing the background first.
    explicit TOtpPreviewBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void SetImage(const QImage& img) {
        FImage = img;
        update();
    }
    const QImage& Image() const { return FImage; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 128));
        if (FImage.isNull()) return;
        // The image is fitted and then centred. For example, a 640x480 frame in a 700x400 box
        // scales to 533x400 and is drawn at x=83, y=0.
        const QSize fitted = FImage.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, FImage);
    }

private:
    QImage FImage;
};

namespace {
constexpr const char* C_LAYOUT_NAME = "OtpCamera";

// A list of choices in a small editor form: Aceptar takes the selected row.
class TFormOtpCameraChoice : public TFormBaseEdit {
public:
    TFormOtpCameraChoice(const QString& caption, const QStringList& items, int current) {
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        OvCaption(this)->setWindowTitle(caption);
        SetDesignClientSize(600, 480);
        SetDesignMinimumSize(480, 360);
        lstItems = new QListWidget(ClientArea());
        lstItems->setObjectName(QStringLiteral("lstItems"));
        StyleOveltaGrid(lstItems);
        lstItems->addItems(items);
        // An out-of-range current row falls back to the first row.
        lstItems->setCurrentRow(current >= 0 && current < items.size() ? current : 0);
        auto* lay = new QVBoxLayout(ClientArea());
        const int m = OvScalePxFromDesign(12);
        lay->setContentsMargins(m, m, m, m);
        lay->addWidget(lstItems);
        // A double click takes the row, as pressing Aceptar does.
        connect(lstItems, &QListWidget::itemDoubleClicked, this, [this] { btAceptarClick(); });
    }
    QListWidget* lstItems = nullptr;

protected:
    void FormShow() override { lstItems->setFocus(); }
};
} // namespace

// Returns the selected row, or -1 when the list is empty or the dialog is not confirmed.
int ChooseCameraOption(QWidget* owner, const QString& caption, const QStringList& items, int current) {
    if (items.isEmpty()) return -1;
    TFormOtpCameraChoice f(caption, items, current);
    // setParent resets window flags, so the dialog's own flags are passed back to keep it a
    // separate dialog window over owner.
    if (owner) f.setParent(owner, f.windowFlags());
    if (OvExecModalInAppLanguage(&f) != mrOk) return -1;
    return f.lstItems->currentRow();
}

// A null source is replaced by CreateCameraFrameSource(). The scanner holds a raw pointer to that
// source.
TFormOtpCamera::TFormOtpCamera(std::unique_ptr<TOtpFrameSource> source, QWidget* parent)
    : TFormBaseSalir(parent), FSource(source ? std::move(source) : CreateCameraFrameSource()),
      FScanner(std::make_unique<TOtpScanner>(FSource.get())) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Escanear OTP con cámara"));
    SetDesignClientSize(720, 560);
    SetDesignMinimumSize(640, 480);
    // Tick receives the milliseconds counted from this point.
    FClock.start();

    QWidget* c = ClientArea();
    lblHint =
        OvCaption(new QLabel(QStringLiteral("Apunte el QR. Al confirmarse la lectura (2 veces) se carga "
                                            "solo, sin pulsar Usar. Salir / Escape cancela."),
                             c));
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);

    pnlVideo = new QFrame(c);
    pnlVideo->setObjectName(QStringLiteral("pnlVideo"));
    pnlVideo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    imgPreview = new TOtpPreviewBox(pnlVideo);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    auto* videoLay = new QVBoxLayout(pnlVideo);
    videoLay->setContentsMargins(pnlVideo->frameWidth(), pnlVideo->frameWidth(), pnlVideo->frameWidth(),
                                 pnlVideo->frameWidth());
    videoLay->addWidget(imgPreview);

    lblStatus = new QLabel(TranslateTR(QStringLiteral("Estado: —")), c);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);

    btnSource = OvCaption(new QPushButton(QStringLiteral("&Fuente…"), c));
    btnSource->setObjectName(QStringLiteral("btnSource"));
    btnFormat = OvCaption(new QPushButton(QStringLiteral("F&ormato…"), c));
    btnFormat->setObjectName(QStringLiteral("btnFormat"));
    btnOk = OvCaption(new QPushButton(QStringLiteral("&Usar"), c));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Usar stays disabled until the scanner accepts a reading.
    btnOk->setEnabled(false);
    // Only the two dialog buttons lose auto-default, so Enter never opens a source or format list.
    for (QPushButton* b : {btnSource, btnFormat})
        b->setAutoDefault(false);

    auto* lay = new QVBoxLayout(c);
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(8));
    lay->addWidget(lblHint);
    lay->addWidget(pnlVideo, 1);
    lay->addWidget(lblStatus);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    bottom->addWidget(btnSource);
    bottom->addWidget(btnFormat);
    bottom->addWidget(btnOk);
    lay->addLayout(bottom);

    tmrScan = new QTimer(this);
    tmrScan->setInterval(C_SCAN_TICK_MS);
    connect(tmrScan, &QTimer::timeout, this, &TFormOtpCamera::tmrScanTimer);
    connect(btnSource, &QPushButton::clicked, this, &TFormOtpCamera::btnSourceClick);
    connect(btnFormat, &QPushButton::clicked, this, &TFormOtpCamera::btnFormatClick);
    connect(btnOk, &QPushButton::clicked, this, &TFormOtpCamera::btnOkClick);

    FScanner->OnStatus = [this] { lblStatus->setText(FScanner->Status()); };
    FScanner->OnFrame = [this] { imgPreview->SetImage(FScanner->LastFrame()); };
    FScanner->OnScanRun = [this](bool on) {
        if (on)
            tmrScan->start();
        else
            tmrScan->stop();
    };
    // On acceptance the form closes as OK by itself, without Usar being pressed.
    FScanner->OnAccepted = [this] {
        btnOk->setEnabled(true);
        SetModalResult(mrOk);
    };
}

// The timer stops first so that no Tick reaches a stopped scanner. The scanner is destroyed before
// the source it points to is disconnected.
TFormOtpCamera::~TFormOtpCamera() {
    tmrScan->stop();
    FScanner->Stop();
    FScanner.reset();
    if (FSource) FSource->Disconnect();
}

void TFormOtpCamera::FormShow() {
    // The stored layout is restored with a minimum of 640x500 design pixels. When none is stored,
    // the geometry is left as it is.
    if (const auto r = RestoreFormLayout(QString::fromLatin1(C_LAYOUT_NAME), screen()->availableGeometry(), 0,
                                         0, OvScalePxFromDesign(640), OvScalePxFromDesign(500)))
        setGeometry(*r);
    btnOk->setFocus();
    // FStarted makes the scanner start only on the first show, not again when the window is shown
    // later.
    if (FStarted) return;
    FStarted = true;
    // The window paints first: opening a camera can take a moment.
    QTimer::singleShot(0, this, [this] {
        // The deferred call checks visibility because the form may already have closed before it
        // runs.
        if (isVisible()) FScanner->Start();
    });
}

// Scanning stops before the layout is saved. CaptureLayout is told whether the window is in its
// normal state, neither maximized nor minimized.
void TFormOtpCamera::DoClose() {
    tmrScan->stop();
    FScanner->Stop();
    SaveFormLayout(QString::fromLatin1(C_LAYOUT_NAME),
                   CaptureLayout(!isMaximized() && !isMinimized(), geometry(), normalGeometry()));
    TFormBaseSalir::DoClose();
}

void TFormOtpCamera::tmrScanTimer() {
    FScanner->Tick(FClock.elapsed());
}

void TFormOtpCamera::btnFormatClick() {
    // The chooser returns -1 on cancel, and the scanner receives that value as the choice.
    FScanner->FormatDialog([this](const QStringList& items, int current) {
        return ChooseCameraOption(this, QStringLiteral("Formato de vídeo"), items, current);
    });
}

void TFormOtpCamera::btnSourceClick() {
    FScanner->SourceDialog([this](const QStringList& items, int current) {
        return ChooseCameraOption(this, QStringLiteral("Fuente de vídeo"), items, current);
    });
}

void TFormOtpCamera::btnOkClick() {
    QString msg;
    // When Use fails, its message is shown and the form stays open.
    if (!FScanner->Use(msg)) {
        ShowMessageTR(msg);
        return;
    }
    SetModalResult(mrOk);
}

bool CaptureOtpFromCamera(QString& raw) {
    // raw is cleared first, so every false return leaves it empty.
    raw.clear();
    if (!HasWebcamDriver()) {
        ShowMessageTR(QStringLiteral("No se detectó ninguna cámara en este equipo."));
        return false;
    }
    // The unique_ptr destroys the form on every return, which stops the scanner and disconnects
    // the source.
    auto f = std::make_unique<TFormOtpCamera>();
    if (OvExecModalInAppLanguage(f.get()) != mrOk) return false;
    raw = f->Secret();
    // An empty secret counts as failure even when the form closed with mrOk.
    return !raw.isEmpty();
}
