/*
 * Reads a compiled-in PNG resource whole into the caller's array, which stays empty when the
 * resource cannot be opened or has size zero.
 */
#include "vault/uiconres.h"

#include <QFile>
#include <QString>

namespace {
void loadResource(const QString& path, QByteArray& bytes) {
    bytes.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    if (f.size() > 0) bytes = f.readAll();
    f.close();
}
} // namespace

void LoadDefaultIconBytes(QByteArray& bytes) {
    loadResource(QStringLiteral(":/resources/icons/icono_defecto.png"), bytes);
}

void LoadDefaultGrupoIconBytes(QByteArray& bytes) {
    loadResource(QStringLiteral(":/resources/icons/icon_carpeta.png"), bytes);
}
