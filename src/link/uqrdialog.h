#pragma once
// The QR window: shows a text payload (a pairing payload, a credential payload, a TOTP URI) as a QR
// code drawn on this machine, and lets the administrator keep the payload as a file, the code as a
// PNG picture, or the text on the clipboard through the sensitive-clipboard guard (emptied again
// 15 seconds later). The payload is never shown as text.
//
// The plain functions below decide the file names and filters by the payload's prefix and write
// the files (atomically: a failed write leaves any earlier file as it was); the window only shows
// the picture and forwards its three buttons to them.
#include "forms/fformbase.h"

#include <QImage>

class QPushButton;

enum class TQrPayloadKind { qpkPair, qpkCred, qpkOther };

// Told by the payload's prefix, compared without regard to letter case.
TQrPayloadKind QrPayloadKindOf(const QString& payload);
// "zandor-pair.rodazoz1-pair", "zandor-cred.rodazoz1-cred" or "zandor-payload.txt".
QString DefaultPairFileName(const QString& payload);
// "rodazoz1-pair", "rodazoz1-cred" or "txt".
QString PairFileDefaultExt(const QString& payload);
// The save dialog's filter for the payload, translated.
QString PairFileFilter(const QString& payload);

// Writes the payload's UTF-8 bytes exactly (no byte-order mark, no line end added). False with the
// file system's message.
bool SaveQrPayloadFile(const QString& fileName, const QString& payload, QString& err);
// Writes the picture in the format of the name's extension (PNG when the extension names none that
// can be written). False with a message.
bool SaveQrImageFile(const QString& fileName, const QImage& image, QString& err);

// The picture area: the code scaled by whole factors only, so that every module stays a sharp
// square at any size and screen scale.
class TQrImageView : public QWidget {
    Q_OBJECT
public:
    explicit TQrImageView(QWidget* parent = nullptr);
    void SetModules(const QImage& modules);
    bool HasPicture() const { return !FModules.isNull(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage FModules;
};

class TFormQr : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormQr(QWidget* parent = nullptr);

    TQrImageView* Img = nullptr;
    QWidget* pnBottom = nullptr;
    QPushButton* BtnGuardarFichero = nullptr;
    QPushButton* BtnGuardar = nullptr;
    QPushButton* BtnCopiar = nullptr;

    // Sets the caption (translated), keeps the payload and draws the code; a payload that cannot be
    // drawn is said in a message box and the window opens without a picture.
    void Prepare(const QString& caption, const QString& payload);
    QString Payload() const { return FPayload; }
    // The 420 x 420 picture that "Guardar imagen" writes (null when none was drawn).
    QImage Picture() const { return FImage; }

    void BtnGuardarFicheroClick();
    void BtnGuardarClick();
    void BtnCopiarClick();

private:
    void LoadQrImage();

    QString FPayload;
    QImage FImage;
};

// Shows the payload as a QR code in a modal window; always true.
bool ShowQrDialog(const QString& caption, const QString& payload);
