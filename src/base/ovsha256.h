#pragma once
// SHA-256 of a whole stream as lower-case hexadecimal.
#include <QString>

class QIODevice;

// Hashes the device's whole content from its start in 8 KiB blocks and puts its position back
// where it was. The device must be open for reading and random-access.
QString OvSHA256HexStream(QIODevice& stream);
