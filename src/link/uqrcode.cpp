/*
 * Turns a text payload into a QR picture using libqrencode. QrEncodeModules encodes the payload's
 * UTF-8 bytes into a grey picture with one pixel per module, framed by a white quiet zone.
 * QrModulesToImage enlarges that picture by a whole factor and centres it on a white square.
 * MakeQrImage runs both steps at C_QR_IMAGE_SIZE.
 */
#include "link/uqrcode.h"

#include <QPainter>
#include <algorithm>
#include <qrencode.h>

namespace {
// The module matrix of one encoding attempt; null when libqrencode refused the data at this level.
QRcode* encodeAt(const QByteArray& bytes, QRecLevel level) {
    // Version 0 lets libqrencode choose the smallest version that holds the bytes at this level.
    return QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                             level);
}
} // namespace

bool QrEncodeModules(const QString& payload, QImage& modules, QString& err) {
    modules = QImage();
    err.clear();
    const QByteArray bytes = payload.toUtf8();
    if (bytes.isEmpty()) {
        err = QStringLiteral("No hay texto para el código QR.");
        return false;
    }
    // M is tried first; only data too long for M falls back to L.
    QRcode* code = encodeAt(bytes, QR_ECLEVEL_M);
    if (!code) code = encodeAt(bytes, QR_ECLEVEL_L);
    if (!code) {
        err = QStringLiteral("El texto es demasiado largo para un código QR.");
        return false;
    }
    const int w = code->width;
    const int n = w + 2 * C_QR_QUIET_ZONE;
    QImage img(n, n, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 0; y < w; ++y) {
        // Module rows and columns are shifted by the quiet zone on each side, so a 21-module code
        // gives a 29-pixel picture.
        uchar* line = img.scanLine(y + C_QR_QUIET_ZONE);
        for (int x = 0; x < w; ++x)
            if (code->data[y * w + x] & 1) line[x + C_QR_QUIET_ZONE] = 0;
    }
    QRcode_free(code);
    modules = img;
    return true;
}

QImage QrModulesToImage(const QImage& modules, int size) {
    if (modules.isNull() || size < 1) return {};
    const int n = std::max(modules.width(), modules.height());
    // Worked example: a 29-pixel picture at size 420 gives k = 14, a 406-pixel code and a 7-pixel
    // white margin on each side; a picture wider than size still gets k = 1.
    const int k = std::max(1, size / n);
    QImage out(size, size, QImage::Format_RGB32);
    out.fill(Qt::white);
    const QImage scaled = modules.scaled(modules.width() * k, modules.height() * k, Qt::IgnoreAspectRatio,
                                         Qt::FastTransformation);
    QPainter p(&out);
    p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return out;
}

bool MakeQrImage(const QString& payload, QImage& image, QString& err) {
    image = QImage();
    QImage modules;
    if (!QrEncodeModules(payload, modules, err)) return false;
    image = QrModulesToImage(modules, C_QR_IMAGE_SIZE);
    return true;
}
