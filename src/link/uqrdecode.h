#pragma once
// Reading QR codes from pictures: a picture file or a webcam frame becomes 8-bit luminance with our
// own conversion, and zxing-cpp reads it with its hybrid (local average) binarizer, QR codes only.
// Nothing here throws: every failure comes back as a message in the active language, ready to show.
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

// The luminance weights: they add up to 16384 and lie close to the BT.709 luma weights.
inline uint8_t LuminanceOf(int r, int g, int b) {
    return static_cast<uint8_t>((3482 * r + 11721 * g + 1181 * b) >> 14);
}

// One byte of luminance per pixel, row-major, row stride = width.
class TRGBLuminanceSource {
public:
    TRGBLuminanceSource(int width, int height);
    // The luminance of every pixel of the picture (width and height are the picture's own).
    static TRGBLuminanceSource CreateFromBitmap(const QImage& bmp, int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    const std::vector<uint8_t>& Luminances() const { return FLum; }
    uint8_t At(int x, int y) const { return FLum[static_cast<size_t>(y) * FWidth + x]; }

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<uint8_t> FLum;
};

// Pictures above this many pixels are refused before they are decoded into memory.
inline constexpr qint64 C_QR_IMAGE_MAX_PIXELS = 64LL * 1024 * 1024;
// Pictures above this many pixels (a page scanned at 600 dpi, a phone's 48 MP photo) are read
// scaled down to about this many.
inline constexpr qint64 C_QR_IMAGE_SCALED_PIXELS = 16LL * 1024 * 1024;

// True with the decoded text, trimmed. Messages: "Imagen vacía.", "No se encontró un código QR en
// la imagen.", "Error al decodificar QR: " and the library's text.
bool DecodeQrFromBitmap(const QImage& bmp, QString& text, QString& msg);

// Loads a picture (format told by its content), paints it over white (so a transparent background
// reads as paper, not as black) and decodes it. Messages: "Fichero no encontrado.", "No se pudo
// abrir la imagen: " and the loader's text, "Formato de imagen no soportado.", and those of
// DecodeQrFromBitmap.
bool DecodeQrFromFile(const QString& fileName, QString& text, QString& msg);
