// Default icons given to the groups and entries the KeePass import creates: the compiled-in PNG files.
#include <gtest/gtest.h>

#include <QSize>
#include <QtEndian>

#include "common/testutil.h"
#include "vault/uiconres.h"

namespace {
// Width and height from the PNG header; 0 x 0 when the bytes are not a PNG.
QSize pngSize(const QByteArray& b) {
    if (b.size() < 24 || !b.startsWith("\x89PNG\r\n\x1a\n") || b.mid(12, 4) != "IHDR") return {};
    return {int(qFromBigEndian<quint32>(b.constData() + 16)),
            int(qFromBigEndian<quint32>(b.constData() + 20))};
}
} // namespace

TEST(KeePassDefaultIcons, CompiledInPngFilesOfTheirSizes) {
    QByteArray key, folder;
    LoadDefaultIconBytes(key);
    LoadDefaultGrupoIconBytes(folder);
    EXPECT_EQ(pngSize(key), QSize(128, 128));
    EXPECT_EQ(pngSize(folder), QSize(96, 96));
    // Every new entry and group stores a copy: each stays under 1 KiB.
    EXPECT_LT(key.size(), 1024);
    EXPECT_LT(folder.size(), 1024);
    // Exactly the committed files, byte for byte.
    EXPECT_EQ(key, zmtest::readAll(QStringLiteral(ZM_SOURCE_DIR "/resources/icons/icono_defecto.png")));
    EXPECT_EQ(folder, zmtest::readAll(QStringLiteral(ZM_SOURCE_DIR "/resources/icons/icon_carpeta.png")));
    // The out parameter is replaced, not appended to.
    LoadDefaultIconBytes(folder);
    EXPECT_EQ(folder, key);
}
