// Reading QR codes from pictures: the luminance conversion, pictures drawn by qrencode and changed by
// ImageMagick (tests/fixtures/qr), and every refusal with its message.
#include "common/testutil.h"
#include "link/uqrdecode.h"

#include <QDataStream>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kOtpUri =
    QStringLiteral("otpauth://totp/Mi%20banco:jose%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Mi%20banco");

QString qrFixture(const char* name) {
    return zmtest::fixturePath(QStringLiteral("qr/") + QLatin1String(name));
}

TEST(QrDecode, LuminanceOfEveryPixelFormat) {
    // Six pixels of known colours: white, black, red, green, blue, mid grey.
    const QRgb colours[6] = {qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(255, 0, 0),
                             qRgb(0, 255, 0),     qRgb(0, 0, 255), qRgb(128, 128, 128)};
    // (3482 R + 11721 G + 1181 B) >> 14, worked out by hand.
    const uint8_t expected[6] = {255, 0, 54, 182, 18, 128};
    QImage base(3, 2, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i)
        base.setPixel(i % 3, i / 3, colours[i]);
    const QImage::Format formats[] = {
        QImage::Format_RGB32,    QImage::Format_ARGB32,   QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888,   QImage::Format_BGR888,   QImage::Format_RGBX8888,
        QImage::Format_RGBA8888, QImage::Format_Indexed8, QImage::Format_RGBA64,
        QImage::Format_RGB30,
    };
    for (QImage::Format f : formats) {
        const QImage img = base.convertToFormat(f);
        const TRGBLuminanceSource lum = TRGBLuminanceSource::CreateFromBitmap(img, 3, 2);
        ASSERT_EQ(lum.Width(), 3);
        ASSERT_EQ(lum.Height(), 2);
        ASSERT_EQ(lum.Luminances().size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(lum.Luminances()[i], expected[i]) << "format " << int(f) << " pixel " << i;
    }
    // Grey pictures keep their level.
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(37, 37, 37));
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    const TRGBLuminanceSource g = TRGBLuminanceSource::CreateFromBitmap(grey, 2, 1);
    EXPECT_EQ(g.At(0, 0), 37);
    EXPECT_EQ(g.At(1, 0), 200);
    // A size larger than the picture is clipped to it.
    EXPECT_EQ(TRGBLuminanceSource::CreateFromBitmap(base, 10, 10).Luminances().size(), 6u);
}

TEST(QrDecode, PicturesMadeByOtherProgramsDecode) {
    for (const char* name :
         {"otp.png", "otp.jpg", "otp_rotated.png", "otp_small.png", "otp_transparent.png"}) {
        QString text, msg;
        EXPECT_TRUE(DecodeQrFromFile(qrFixture(name), text, msg)) << name << ": " << msg.toStdString();
        EXPECT_EQ(text, kOtpUri) << name;
        EXPECT_TRUE(msg.isEmpty()) << name;
    }
    QString text, msg;
    ASSERT_TRUE(DecodeQrFromFile(qrFixture("web.png"), text, msg));
    EXPECT_EQ(text, QStringLiteral("https://www.example.com/login"));
}

TEST(QrDecode, TransparentBackgroundReadsAsPaper) {
    // Read as it is, the transparent background is black under black modules: nothing to find.
    // The file path paints it over white first, which is what makes it readable above.
    const QImage raw(qrFixture("otp_transparent.png"));
    ASSERT_FALSE(raw.isNull());
    QString text, msg;
    EXPECT_FALSE(DecodeQrFromBitmap(raw.convertToFormat(QImage::Format_ARGB32), text, msg));
    EXPECT_EQ(msg, QStringLiteral("No se encontró un código QR en la imagen."));
}

TEST(QrDecode, BitmapRefusals) {
    QString text = QStringLiteral("old"), msg;
    EXPECT_FALSE(DecodeQrFromBitmap(QImage(), text, msg));
    EXPECT_EQ(msg, QStringLiteral("Imagen vacía."));
    EXPECT_TRUE(text.isEmpty());

    for (QSize size : {QSize(1, 1), QSize(300, 200)}) {
        QImage white(size, QImage::Format_RGB32);
        white.fill(Qt::white);
        EXPECT_FALSE(DecodeQrFromBitmap(white, text, msg));
        EXPECT_EQ(msg, QStringLiteral("No se encontró un código QR en la imagen."));
    }
}

TEST(QrDecode, LargePicturesAreReadScaledDown) {
    // 8000 x 6000 pixels (a phone's 48 MP photo) with a QR code drawn small in a corner: at full size
    // it is past the image loader's memory limit.
    QString text, msg;
    EXPECT_TRUE(DecodeQrFromFile(qrFixture("otp_48mp.png"), text, msg)) << msg.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("otpauth://totp/"))) << text.toStdString();

    // A format that is only read whole (BMP): the program's own message, not the loader's. The header
    // alone announces 8000 x 6000 pixels of 24 bits.
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("big.bmp"));
    QByteArray h;
    QDataStream out(&h, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 rowBytes = 8000 * 3, image = rowBytes * 6000;
    out.writeRawData("BM", 2);
    out << quint32(54 + image) << quint32(0) << quint32(54);                        // file header
    out << quint32(40) << qint32(8000) << qint32(6000) << quint16(1) << quint16(24) // info header
        << quint32(0) << image << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    h.append(QByteArray(4096, '\xff'));
    ASSERT_TRUE(zmtest::writeAll(bmp, h));
    EXPECT_FALSE(DecodeQrFromFile(bmp, text, msg));
    EXPECT_EQ(msg, QStringLiteral(
                       "No se pudo abrir la imagen: la imagen es demasiado grande (8000 x 6000 píxeles)."));
}

TEST(QrDecode, FileRefusals) {
    QTemporaryDir dir;
    const struct {
        QString file;
        QString msgStart;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.png")), QStringLiteral("Fichero no encontrado.")},
        {dir.path(), QStringLiteral("La ruta es una carpeta, no un fichero: ") + dir.path()},
        {QString(), QStringLiteral("Fichero no encontrado.")},
        {qrFixture("not_an_image.png"), QStringLiteral("No se pudo abrir la imagen: ")},
        {qrFixture("huge_header.png"),
         QStringLiteral("No se pudo abrir la imagen: la imagen es demasiado grande (9000 x 9000 píxeles).")},
    };
    for (const auto& c : cases) {
        QString text = QStringLiteral("old"), msg;
        EXPECT_FALSE(DecodeQrFromFile(c.file, text, msg)) << c.file.toStdString();
        EXPECT_TRUE(msg.startsWith(c.msgStart)) << msg.toStdString();
        EXPECT_TRUE(text.isEmpty());
    }
    // A truncated picture says what the loader found.
    const QByteArray png = zmtest::readAll(qrFixture("otp.png"));
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    ASSERT_TRUE(zmtest::writeAll(cut, png.left(png.size() / 2)));
    QString text, msg;
    EXPECT_FALSE(DecodeQrFromFile(cut, text, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("No se pudo abrir la imagen: "))) << msg.toStdString();
    EXPECT_GT(msg.size(), QStringLiteral("No se pudo abrir la imagen: ").size());
}

} // namespace
