#include "common/testutil.h"

#include <QDir>
#include <QFile>

namespace zmtest {

QString fixturePath(const QString& relative) {
#ifdef ZM_FIXTURES
    return QDir(QStringLiteral(ZM_FIXTURES)).filePath(relative);
#else
    return relative;
#endif
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

} // namespace zmtest
