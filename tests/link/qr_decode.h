#pragma once
// Reads a QR code back with zxing-cpp, independently of the drawing code: the picture's luminance,
// the hybrid binarizer, QR codes only, the raw bytes of the content taken as UTF-8.
#include <QImage>
#include <QString>
#include <ZXing/ReadBarcode.h>

namespace zmtest {

// The decoded text; ok is false when no QR code was found.
inline QString decodeQr(const QImage& picture, bool* ok = nullptr) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                          int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    hints.setTryHarder(true);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (ok) *ok = r.isValid();
    if (!r.isValid()) return {};
    const ZXing::ByteArray& b = r.bytes();
    return QString::fromUtf8(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

} // namespace zmtest
