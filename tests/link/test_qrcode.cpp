// QR drawing and the QR window: every code drawn here is read back by zxing-cpp, the payload kinds
// pick their file names, and the three actions write exactly what they should.
#include "link/uqrcode.h"
#include "link/uqrdialog.h"

#include "common/testutil.h"
#include "forms/uprompt_script.h"
#include "qr_decode.h"
#include "vault/ucrypto_payload.h"
#include "vault/udatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

QImage drawn(const QString& payload) {
    QImage img;
    QString err;
    EXPECT_TRUE(MakeQrImage(payload, img, err)) << err.toStdString();
    return img;
}

} // namespace

TEST(QrCode, RoundTripsThroughAnIndependentReader) {
    // A real pairing payload (upper-case hex after the prefix, about 300 characters).
    QTemporaryDir dir;
    TVaultDB db;
    QString err, pairing;
    ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), "clave-de-prueba",
                               "f3a1c2d4-0000-4abc-9def-0123456789ab", err))
        << err.toStdString();
    ASSERT_TRUE(db.ConfigurePairing("123456", 60, pairing, err)) << err.toStdString();
    db.CloseVault();

    const QString payloads[] = {
        pairing,
        // A TOTP URI with the characters an address would mangle, blanks and non-ASCII text.
        S("otpauth://totp/Empresa%20S.A.:jos\xC3\xA9 \xC3\xB1o\xC3\xB1o?secret=JBSWY3DPEHPK3PXP&issuer=A+B "
          "C#1&"
          "algorithm=SHA1 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"),
        S("a|b\"c%25\r\nd\ne\tf"),
        S("   "),
        // Too long for level M in 8-bit mode (2331 bytes), still fits level L (2953).
        QString(2600, QLatin1Char('x')),
    };
    for (const QString& p : payloads) {
        const QImage img = drawn(p);
        ASSERT_EQ(img.size(), QSize(C_QR_IMAGE_SIZE, C_QR_IMAGE_SIZE));
        bool ok = false;
        EXPECT_EQ(zmtest::decodeQr(img, &ok), p) << p.left(40).toStdString();
        EXPECT_TRUE(ok);
    }
}

TEST(QrCode, SharpModulesAndQuietZone) {
    QImage modules;
    QString err;
    ASSERT_TRUE(QrEncodeModules(S("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"), modules, err));
    const int n = modules.width();
    // Version 1 to 40 is 21 to 177 modules, plus 4 on each side.
    ASSERT_EQ((n - 2 * C_QR_QUIET_ZONE - 17) % 4, 0);
    for (int i = 0; i < n; ++i)
        for (int q = 0; q < C_QR_QUIET_ZONE; ++q) {
            EXPECT_EQ(qGray(modules.pixel(i, q)), 255);
            EXPECT_EQ(qGray(modules.pixel(q, i)), 255);
        }
    const QImage img = QrModulesToImage(modules, C_QR_IMAGE_SIZE);
    const int k = C_QR_IMAGE_SIZE / n;
    const int off = (C_QR_IMAGE_SIZE - n * k) / 2;
    // Only black and white, every module a whole k x k square.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(img.pixel(x, y));
            ASSERT_TRUE(g == 0 || g == 255);
            const int mx = (x - off) / k, my = (y - off) / k;
            const bool inside = x >= off && y >= off && mx < n && my < n;
            ASSERT_EQ(g, inside ? qGray(modules.pixel(mx, my)) : 255) << x << "," << y;
        }
}

TEST(QrCode, RefusesWhatNoCodeHolds) {
    QImage img;
    QString err;
    EXPECT_FALSE(MakeQrImage(QString(), img, err));
    EXPECT_TRUE(img.isNull());
    EXPECT_EQ(err, S("No hay texto para el código QR."));
    EXPECT_FALSE(MakeQrImage(QString(3000, QLatin1Char('x')), img, err));
    EXPECT_EQ(err, S("El texto es demasiado largo para un código QR."));
}

TEST(QrWindow, PayloadKindPicksNameExtensionAndFilter) {
    const struct {
        const char* payload;
        const char* name;
        const char* ext;
        const char* filter;
    } cases[] = {
        {"YHYMQPH8NZFG9:ABCD", "zandor-pair.rodazoz1-pair", "rodazoz1-pair",
         "Vinculación Zandor (*.rodazoz1-pair)|*.rodazoz1-pair|Texto (*.txt)|*.txt"},
        {"yhymqph8nzfg9:abcd", "zandor-pair.rodazoz1-pair", "rodazoz1-pair",
         "Vinculación Zandor (*.rodazoz1-pair)|*.rodazoz1-pair|Texto (*.txt)|*.txt"},
        {"LIBJPOX5HIKS9:00", "zandor-cred.rodazoz1-cred", "rodazoz1-cred",
         "Credencial Zandor (*.rodazoz1-cred)|*.rodazoz1-cred|Texto (*.txt)|*.txt"},
        {"otpauth://totp/a?secret=B", "zandor-payload.txt", "txt", "Texto (*.txt)|*.txt"},
        {" YHYMQPH8NZFG9:AB", "zandor-payload.txt", "txt", "Texto (*.txt)|*.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultPairFileName(S(c.payload)), S(c.name)) << c.payload;
        EXPECT_EQ(PairFileDefaultExt(S(c.payload)), S(c.ext)) << c.payload;
        EXPECT_EQ(PairFileFilter(S(c.payload)), S(c.filter)) << c.payload;
    }
}

TEST(QrWindow, SavesPayloadPictureAndCopiesText) {
    QTemporaryDir dir;
    TOvScriptedPrompt prompt;
    const QString payload = S("otpauth://totp/Caf\xC3\xA9?secret=JBSWY3DPEHPK3PXP&issuer=A+B\r\n");
    TFormQr f;
    f.Prepare(S("QR OTP (otpauth — escáner Android)"), payload);
    EXPECT_EQ(f.windowTitle(), S("QR OTP (otpauth — escáner Android)"));
    EXPECT_TRUE(prompt.Messages.isEmpty());
    EXPECT_TRUE(f.Img->HasPicture());

    // The payload file: the bytes as given, line end included, no byte-order mark.
    const QString file = dir.filePath("otp.txt");
    prompt.AnswerFile(file);
    f.BtnGuardarFichero->click();
    ASSERT_EQ(prompt.FileDialogs.size(), 1);
    EXPECT_EQ(prompt.FileDialogs[0].FileName, S("zandor-payload.txt"));
    EXPECT_EQ(prompt.FileDialogs[0].DefaultExt, S("txt"));
    EXPECT_EQ(zmtest::readAll(file), payload.toUtf8());
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message,
              S("Fichero guardado.\nÁbralo en Zandor Android (Emparejar / recibir → fichero).\n"
                "Comunique el PIN por otro canal."));

    // The picture: a PNG that reads back as the payload.
    const QString png = dir.filePath("zandor-qr.png");
    prompt.AnswerFile(png);
    f.BtnGuardar->click();
    EXPECT_EQ(prompt.FileDialogs.last().FileName, S("zandor-qr.png"));
    EXPECT_EQ(prompt.Messages.last().Message, S("Imagen guardada."));
    QImage saved;
    ASSERT_TRUE(saved.load(png, "PNG"));
    EXPECT_EQ(saved.size(), QSize(420, 420));
    EXPECT_EQ(zmtest::decodeQr(saved), payload);

    // Cancelling a file dialog writes nothing and says nothing.
    const int before = prompt.Messages.size();
    prompt.AnswerFileCancel();
    f.BtnGuardar->click();
    EXPECT_EQ(prompt.Messages.size(), before);

    // Copy: the untrimmed payload on the clipboard.
    f.BtnCopiar->click();
    EXPECT_EQ(QApplication::clipboard()->text(), payload);
    EXPECT_EQ(prompt.Messages.last().Message,
              S("Texto del QR copiado al portapapeles.\nPuede pegarlo en un fichero o enviarlo al móvil.\n"
                "Comunique el PIN por otro canal."));
    QApplication::clipboard()->clear();

    // A folder that cannot be written: a message, nothing thrown, the window stays usable.
    prompt.AnswerFile(dir.filePath("no-such-folder/x.txt"));
    f.BtnGuardarFichero->click();
    EXPECT_TRUE(prompt.Messages.last().Message.startsWith(S("No se pudo guardar el fichero.\n")));
}

TEST(QrWindow, BlankPayloadAndMissingPicture) {
    TOvScriptedPrompt prompt;
    {
        TFormQr f;
        f.Prepare(S("Código QR"), S("  \n "));
        EXPECT_TRUE(f.Img->HasPicture()); // blanks are still drawn
        f.BtnGuardarFichero->click();
        f.BtnCopiar->click();
        ASSERT_EQ(prompt.Messages.size(), 2);
        EXPECT_EQ(prompt.Messages[0].Message, S("No hay datos de vinculación para guardar."));
        EXPECT_EQ(prompt.Messages[1].Message, S("No hay texto para copiar."));
        EXPECT_TRUE(prompt.FileDialogs.isEmpty());
    }
    prompt.Messages.clear();
    // Too long to draw: said once, the window still opens with its buttons, and has no picture to save.
    TFormQr f;
    f.Prepare(S("Código QR"), QString(4000, QLatin1Char('7')));
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message,
              S("No se pudo generar el código QR.\nEl texto es demasiado largo para un código QR."));
    EXPECT_FALSE(f.Img->HasPicture());
    f.BtnGuardar->click();
    EXPECT_EQ(prompt.Messages.last().Message, S("No hay imagen QR para guardar."));
    EXPECT_TRUE(prompt.FileDialogs.isEmpty());
}

TEST(QrWindow, ShowQrDialogRunsModallyWithItsCaption) {
    TOvScriptedPrompt prompt;
    QImage shown;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormQr*>(d);
        EXPECT_TRUE(f);
        if (f) shown = f->Picture();
        return int(mrClose);
    });
    EXPECT_TRUE(ShowQrDialog(S("QR emparejamiento (PAIR)"), S("YHYMQPH8NZFG9:00FF")));
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].ClassName, S("TFormQr"));
    EXPECT_EQ(prompt.Dialogs[0].Title, S("QR emparejamiento (PAIR)"));
    EXPECT_EQ(zmtest::decodeQr(shown), S("YHYMQPH8NZFG9:00FF"));
}
