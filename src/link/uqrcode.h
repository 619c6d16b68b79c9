#pragma once
// QR codes drawn on this machine with libqrencode: no payload ever leaves the process to be drawn
// elsewhere (pairing payloads, credentials and TOTP secrets are shown this way). The payload's UTF-8
// bytes are encoded whole in 8-bit mode, error correction M (L when the payload is too long for M),
// with a quiet zone of 4 modules.
#include <QImage>
#include <QString>

inline constexpr int C_QR_IMAGE_SIZE = 420;
inline constexpr int C_QR_QUIET_ZONE = 4;

// One pixel per module, quiet zone included: black modules on white, QImage::Format_Grayscale8.
// False with a Spanish message when the payload is empty or too long for any QR code.
bool QrEncodeModules(const QString& payload, QImage& modules, QString& err);

// The module picture scaled by the largest whole factor that fits a size x size white square,
// centred on it (nearest-neighbour, so module edges stay sharp). Null for a null picture.
QImage QrModulesToImage(const QImage& modules, int size);

// The payload as a C_QR_IMAGE_SIZE square picture (QImage::Format_RGB32), ready to show or save.
bool MakeQrImage(const QString& payload, QImage& image, QString& err);
