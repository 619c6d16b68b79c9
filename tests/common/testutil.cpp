#include "common/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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

QByteArray runProcess(const QString& program, const QStringList& args, int* rc, const QByteArray& input,
                      const QString& workDir) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (rc) *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

} // namespace zmtest
