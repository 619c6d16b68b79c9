/*
 * Shows a payload as a QR code in a modal window from which its text can be saved to a file, its
 * picture saved, or its text copied. The payload's prefix picks its kind, and the kind chooses the
 * default file name, extension and dialog filter. Prepare stores the payload and calls
 * LoadQrImage, which encodes it once. The module picture goes to TQrImageView, which draws it to
 * fit the window. A fixed C_QR_IMAGE_SIZE copy is kept in FImage for saving. ShowQrDialog creates
 * the window, prepares it and runs it modally.
 */
#include "link/uqrdialog.h"

#include "forms/ovdpiscale.h"
#include "forms/uclipboard.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/uqrcode.h"
#include "vault/ucrypto.h"
#include "vault/ucrypto_payload.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {
// Lines of one message box, each translated on its own.
QString joinTR(std::initializer_list<const char*> lines) {
    // Each line is translated on its own, so a translation is looked up per sentence rather than
    // for the joined block.
    QStringList out;
    for (const char* l : lines)
        out << TranslateTR(QString::fromUtf8(l));
    return out.join(QLatin1Char('\n'));
}

// The message box of this window: already translated text, shown as it is.
void showPlain(const QString& text) {
    // No translation happens here; every caller passes text that is already translated.
    MessageDlgTR(QString(), text, TMsgDlgType::mtCustom, mbOK);
}
} // namespace

TQrPayloadKind QrPayloadKindOf(const QString& payload) {
    // Prefixes are compared without regard to case, and the pairing prefix is checked first.
    if (payload.startsWith(QLatin1String(C_PAIR_PREFIX), Qt::CaseInsensitive)) return TQrPayloadKind::qpkPair;
    if (payload.startsWith(QLatin1String(C_CRED_PREFIX), Qt::CaseInsensitive)) return TQrPayloadKind::qpkCred;
    return TQrPayloadKind::qpkOther;
}

namespace {
struct TPayloadFile {
    const char* Name;
    const char* Ext;
    const char* Filter; // translated when used
};
// Indexed by TQrPayloadKind.
constexpr TPayloadFile kPayloadFiles[] = {
    {"zandor-pair.rodazoz1-pair", "rodazoz1-pair",
     QT_TR_NOOP("Vinculación Zandor (*.rodazoz1-pair)|*.rodazoz1-pair|Texto (*.txt)|*.txt")},
    {"zandor-cred.rodazoz1-cred", "rodazoz1-cred",
     QT_TR_NOOP("Credencial Zandor (*.rodazoz1-cred)|*.rodazoz1-cred|Texto (*.txt)|*.txt")},
    {"zandor-payload.txt", "txt", QT_TR_NOOP("Texto (*.txt)|*.txt")},
};
const TPayloadFile& payloadFile(const QString& payload) {
    // The enum value is used as a plain index, so the order of kPayloadFiles must match the order
    // of TQrPayloadKind; a new kind needs a new entry here.
    return kPayloadFiles[int(QrPayloadKindOf(payload))];
}
} // namespace

QString DefaultPairFileName(const QString& payload) {
    return QString::fromLatin1(payloadFile(payload).Name);
}

QString PairFileDefaultExt(const QString& payload) {
    return QString::fromLatin1(payloadFile(payload).Ext);
}

QString PairFileFilter(const QString& payload) {
    return TranslateTR(QString::fromUtf8(payloadFile(payload).Filter));
}

// Any std::exception from the write becomes the message in err, taken from e.what().
bool SaveQrPayloadFile(const QString& fileName, const QString& payload, QString& err) {
    err.clear();
    try {
        // A TOTP URI holds its secret in the clear: a new file is readable by its owner only.
        WriteFileBytes(fileName, payload.toUtf8(), true);
        return true;
    } catch (const std::exception& e) {
        err = QString::fromUtf8(e.what());
        return false;
    }
}

bool SaveQrImageFile(const QString& fileName, const QImage& image, QString& err) {
    err.clear();
    QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    // The file's suffix chooses the encoder. A missing or unsupported suffix falls back to PNG and
    // keeps the chosen name, so "qr.xyz" holds PNG bytes.
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QByteArray bytes;
    // The picture is encoded into memory first, so nothing is written to disk when encoding fails.
    // The bytes then go through the same owner-only write as the payload text.
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buf, format.constData())) {
        err = QStringLiteral("No se pudo codificar la imagen.");
        return false;
    }
    try {
        WriteFileBytes(fileName, bytes, true);
        return true;
    } catch (const std::exception& e) {
        err = QString::fromUtf8(e.what());
        return false;
    }
}

// ---------------------------------------------------------------- TQrImageView

TQrImageView::TQrImageView(QWidget* parent) : QWidget(parent) {
    // The white window background keeps the area around the code light, like the quiet zone.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TQrImageView::SetModules(const QImage& modules) {
    FModules = modules;
    update();
}

void TQrImageView::paintEvent(QPaintEvent*) {
    if (FModules.isNull()) return;
    // Work in device pixels: the largest whole number of device pixels per module that fits.
    const qreal dpr = devicePixelRatioF();
    const int side = int(std::min(width(), height()) * dpr);
    const int n = std::max(FModules.width(), FModules.height());
    // Worked example: 29 modules in a 300×350 widget at a device pixel ratio of 1.5 gives side 450
    // and k = 15. The code then covers 435 device pixels, or 290 logical ones. When k is below 1,
    // nothing is drawn.
    const int k = side / n;
    if (k < 1) return;
    QImage scaled = FModules.scaled(n * k, n * k, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Tagging the ratio makes the painter place the device-sized image at its logical size instead
    // of enlarging it again.
    scaled.setDevicePixelRatio(dpr);
    const QSizeF logical(scaled.width() / dpr, scaled.height() / dpr);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Place on whole device pixels.
    const qreal x = std::floor((width() - logical.width()) / 2 * dpr) / dpr;
    const qreal y = std::floor((height() - logical.height()) / 2 * dpr) / dpr;
    p.drawImage(QPointF(x, y), scaled);
}

// ---------------------------------------------------------------- TFormQr

TFormQr::TFormQr(QWidget* parent) : TFormBaseSalir(parent) {
    setWindowTitle(QStringLiteral("Código QR"));
    SetDesignClientSize(671, 760);
    SetDesignMinimumSize(465, 447);
    setMinimumHeight(std::max(minimumHeight(), 480));

    Img = new TQrImageView(ClientArea());
    Img->setObjectName(QStringLiteral("ImgQr"));
    pnBottom = new QWidget(ClientArea());
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    pnBottom->setMinimumHeight(OvScalePxFromDesign(55));
    BtnGuardarFichero = OvCaption(new QPushButton(QStringLiteral("Guardar &fichero"), pnBottom));
    BtnGuardarFichero->setObjectName(QStringLiteral("BtnGuardarFichero"));
    BtnGuardar = OvCaption(new QPushButton(QStringLiteral("Guardar &imagen"), pnBottom));
    BtnGuardar->setObjectName(QStringLiteral("BtnGuardar"));
    BtnCopiar = OvCaption(new QPushButton(QStringLiteral("&Copiar texto"), pnBottom));
    BtnCopiar->setObjectName(QStringLiteral("BtnCopiar"));
    auto* bl = new QHBoxLayout(pnBottom);
    const int m = OvScalePxFromDesign(8);
    bl->setContentsMargins(m, m, m, m);
    bl->setSpacing(OvScalePxFromDesign(12));
    bl->addStretch(1);
    for (QPushButton* b : {BtnGuardarFichero, BtnGuardar, BtnCopiar}) {
        // No button becomes the default one when it takes focus.
        b->setAutoDefault(false);
        bl->addWidget(b);
    }
    bl->addStretch(1);
    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(m, m, m, 0);
    lay->setSpacing(0);
    lay->addWidget(Img, 1);
    lay->addWidget(pnBottom);

    connect(BtnGuardarFichero, &QPushButton::clicked, this, [this] { BtnGuardarFicheroClick(); });
    connect(BtnGuardar, &QPushButton::clicked, this, [this] { BtnGuardarClick(); });
    connect(BtnCopiar, &QPushButton::clicked, this, [this] { BtnCopiarClick(); });
}

// The constructor's captions are Spanish literals; here they are translated again, so Prepare has
// to run before the window is shown.
void TFormQr::Prepare(const QString& caption, const QString& payload) {
    setWindowTitle(TranslateTR(caption));
    FPayload = payload;
    BtnGuardarFichero->setText(TranslateTR(QStringLiteral("Guardar &fichero")));
    BtnGuardar->setText(TranslateTR(QStringLiteral("Guardar &imagen")));
    BtnCopiar->setText(TranslateTR(QStringLiteral("&Copiar texto")));
    LoadQrImage();
}

void TFormQr::LoadQrImage() {
    // Clearing first means a failed encoding leaves no older picture behind for BtnGuardarClick to
    // save.
    FImage = QImage();
    QImage modules;
    QString err;
    if (!QrEncodeModules(FPayload, modules, err)) {
        Img->SetModules(QImage());
        showPlain(TranslateTR(QStringLiteral("No se pudo generar el código QR.")) + QLatin1Char('\n') +
                  TranslateTR(err));
        return;
    }
    // The saved picture is always C_QR_IMAGE_SIZE square whatever the window's size, while the
    // screen draws from the modules.
    FImage = QrModulesToImage(modules, C_QR_IMAGE_SIZE);
    Img->SetModules(modules);
}

void TFormQr::BtnGuardarFicheroClick() {
    // A payload of only whitespace counts as empty.
    if (FPayload.trimmed().isEmpty()) {
        ShowMessageTR(QStringLiteral("No hay datos de vinculación para guardar."));
        return;
    }
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdSave;
    dlg.Filter = PairFileFilter(FPayload);
    dlg.DefaultExt = PairFileDefaultExt(FPayload);
    dlg.FileName = DefaultPairFileName(FPayload);
    if (!ExecuteFileDialog(&dlg, this)) return;
    QString err;
    if (!SaveQrPayloadFile(dlg.FileName, FPayload, err)) {
        showPlain(TranslateTR(QStringLiteral("No se pudo guardar el fichero.")) + QLatin1Char('\n') +
                  TranslateTR(err));
        return;
    }
    showPlain(joinTR({"Fichero guardado.", "Ábralo en Zandor Android (Emparejar / recibir → fichero).",
                      "Comunique el PIN por otro canal."}));
}

void TFormQr::BtnGuardarClick() {
    if (FImage.isNull() || FImage.width() < 1 || FImage.height() < 1) {
        ShowMessageTR(QStringLiteral("No hay imagen QR para guardar."));
        return;
    }
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdSave;
    // The dialog offers only PNG, but a name typed with another supported suffix is saved in that
    // format by SaveQrImageFile.
    dlg.Filter = QStringLiteral("PNG (*.png)|*.png");
    dlg.DefaultExt = QStringLiteral("png");
    dlg.FileName = QStringLiteral("zandor-qr.png");
    if (!ExecuteFileDialog(&dlg, this)) return;
    QString err;
    if (!SaveQrImageFile(dlg.FileName, FImage, err)) {
        showPlain(TranslateTR(QStringLiteral("No se pudo guardar la imagen.")) + QLatin1Char('\n') +
                  TranslateTR(err));
        return;
    }
    ShowMessageTR(QStringLiteral("Imagen guardada."));
}

void TFormQr::BtnCopiarClick() {
    if (FPayload.trimmed().isEmpty()) {
        ShowMessageTR(QStringLiteral("No hay texto para copiar."));
        return;
    }
    OvClipboardPutText(FPayload, true);
    showPlain(
        joinTR({"Texto del QR copiado al portapapeles.", "Puede pegarlo en un fichero o enviarlo al móvil.",
                "Comunique el PIN por otro canal."}));
}

// The window belongs to the unique_ptr and is destroyed on return; the result is true in every
// case.
bool ShowQrDialog(const QString& caption, const QString& payload) {
    auto f = std::make_unique<TFormQr>();
    f->Prepare(caption, payload);
    OvExecModalInAppLanguage(f.get());
    return true;
}
