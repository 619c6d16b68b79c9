#include "link/uqrdecode.h"

#include "base/ovlang.h"
#include "base/ovpickedfile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

TRGBLuminanceSource::TRGBLuminanceSource(int width, int height)
    : FWidth(std::max(0, width)), FHeight(std::max(0, height)),
      FLum(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), 0) {}

namespace {

// Byte positions of red, green and blue inside a pixel of a byte-ordered format.
struct TByteLayout {
    int Stride, R, G, B;
};

bool byteLayoutOf(QImage::Format f, TByteLayout& out) {
    switch (f) {
    case QImage::Format_RGB888:
        out = {3, 0, 1, 2};
        return true;
    case QImage::Format_BGR888:
        out = {3, 2, 1, 0};
        return true;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        out = {4, 0, 1, 2};
        return true;
    default:
        return false;
    }
}

bool isQRgbFormat(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

TRGBLuminanceSource TRGBLuminanceSource::CreateFromBitmap(const QImage& bmp, int width, int height) {
    TRGBLuminanceSource src(std::min(width, bmp.width()), std::min(height, bmp.height()));
    if (src.FWidth == 0 || src.FHeight == 0) return src;
    // Pixels are read straight from the common 24- and 32-bit layouts; anything else (indexed,
    // grey, 16-bit, high-depth) goes through a 32-bit copy first.
    TByteLayout layout{};
    const bool bytes = byteLayoutOf(bmp.format(), layout);
    const QImage img =
        (bytes || isQRgbFormat(bmp.format())) ? bmp : bmp.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < src.FHeight; ++y) {
        uint8_t* out = src.FLum.data() + static_cast<size_t>(y) * src.FWidth;
        if (bytes) {
            const uchar* p = img.constScanLine(y);
            for (int x = 0; x < src.FWidth; ++x, p += layout.Stride)
                out[x] = LuminanceOf(p[layout.R], p[layout.G], p[layout.B]);
        } else {
            const QRgb* p = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < src.FWidth; ++x)
                out[x] = LuminanceOf(qRed(p[x]), qGreen(p[x]), qBlue(p[x]));
        }
    }
    return src;
}

bool DecodeQrFromBitmap(const QImage& bmp, QString& text, QString& msg) {
    text.clear();
    msg.clear();
    if (bmp.isNull() || bmp.width() <= 0 || bmp.height() <= 0) {
        msg = TranslateTR(QStringLiteral("Imagen vacía."));
        return false;
    }
    try {
        const TRGBLuminanceSource lum = TRGBLuminanceSource::CreateFromBitmap(bmp, bmp.width(), bmp.height());
        const ZXing::ImageView view(lum.Luminances().data(), lum.Width(), lum.Height(),
                                    ZXing::ImageFormat::Lum);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setBinarizer(ZXing::Binarizer::LocalAverage);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        const QString found = result.isValid() ? QString::fromStdString(result.text()).trimmed() : QString();
        if (found.isEmpty()) {
            msg = TranslateTR(QStringLiteral("No se encontró un código QR en la imagen."));
            return false;
        }
        text = found;
        return true;
    } catch (const std::exception& e) {
        msg = TranslateTR(QStringLiteral("Error al decodificar QR: ")) + QString::fromLocal8Bit(e.what());
    } catch (...) {
        msg = TranslateTR(QStringLiteral("Error al decodificar QR: ")) + QStringLiteral("?");
    }
    return false;
}

bool DecodeQrFromFile(const QString& fileName, QString& text, QString& msg) {
    text.clear();
    msg.clear();
    // A named pipe or a device would block the reader or never end.
    if (CheckPickedFile(fileName) == TPickedFileStatus::pfNotRegular) {
        msg = TranslateTR(QString::fromUtf8(C_PICKED_NOT_REGULAR_MSG));
        return false;
    }
    msg = PickedFolderRefusal(fileName);
    if (!msg.isEmpty()) return false;
    const QFileInfo fi(fileName);
    if (fileName.isEmpty() || !fi.exists() || !fi.isFile()) {
        msg = TranslateTR(QStringLiteral("Fichero no encontrado."));
        return false;
    }
    const QString openFailed = TranslateTR(QStringLiteral("No se pudo abrir la imagen: "));
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    // Photos taken by phones carry their orientation apart from the pixels.
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        msg = openFailed + reader.errorString();
        return false;
    }
    // The size comes from the header: a huge picture is refused before its pixels are allocated.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        static_cast<qint64>(declared.width()) * declared.height() > C_QR_IMAGE_MAX_PIXELS) {
        msg = openFailed + FormatTR(QStringLiteral("la imagen es demasiado grande (%d x %d píxeles)."),
                                    declared.width(), declared.height());
        return false;
    }
    // A large picture is read scaled down: at full size it would pass the image loader's memory
    // limit, and a QR code needs far fewer pixels.
    const qint64 declaredPixels =
        declared.isValid() ? static_cast<qint64>(declared.width()) * declared.height() : 0;
    if (declaredPixels > C_QR_IMAGE_SCALED_PIXELS) {
        // A format that cannot be read scaled is read whole first: past the loader's memory limit
        // (4 bytes a pixel) it gets the program's own message rather than the loader's.
        const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
        if (!reader.supportsOption(QImageIOHandler::ScaledSize) && limit > 0 && declaredPixels * 4 > limit) {
            msg = openFailed + FormatTR(QStringLiteral("la imagen es demasiado grande (%d x %d píxeles)."),
                                        declared.width(), declared.height());
            return false;
        }
        const double f = std::sqrt(static_cast<double>(C_QR_IMAGE_SCALED_PIXELS) / declaredPixels);
        reader.setScaledSize(QSize(std::max(1, static_cast<int>(declared.width() * f)),
                                   std::max(1, static_cast<int>(declared.height() * f))));
    }
    QImage picture;
    if (!reader.read(&picture)) {
        msg = openFailed + reader.errorString();
        return false;
    }
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        msg = TranslateTR(QStringLiteral("Formato de imagen no soportado."));
        return false;
    }
    QImage canvas(picture.size(), QImage::Format_RGB32);
    if (canvas.isNull()) {
        msg = openFailed + FormatTR(QStringLiteral("la imagen es demasiado grande (%d x %d píxeles)."),
                                    picture.width(), picture.height());
        return false;
    }
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, picture);
    }
    picture = QImage();
    return DecodeQrFromBitmap(canvas, text, msg);
}
