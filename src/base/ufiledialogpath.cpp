/*
 * Works out the folders the program starts from and where its file dialogs open. A "DIR=" argument
 * chooses the program's home folder; without one it is the program's own folder, or the current
 * folder when no application object exists. On Linux, file dialogs fall back to the user's home
 * when the program folder is not writable and no "DIR=" was given. ResolveInitialDir tries, in
 * order, the current file's folder, the folder remembered for the form, a default folder or its
 * parent, the dialog home folder, and finally the file system root. The remembered folder is
 * stored per form through TOvPersistencia under C_TAG_LAST_FILE_DIR.
 */
#include "base/ufiledialogpath.h"

#include "base/ovpersistencia.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString withSlash(const QString& dir) {
    // Empty stays empty, and a root such as "/" or "C:/" already ends in a slash.
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/'))) return dir;
    return dir + QLatin1Char('/');
}

QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool hasFolderPart(const QString& f) {
    // Both separators are checked, so "docs\a.txt" counts as having a folder on any platform.
    return f.contains(QLatin1Char('/')) || f.contains(QLatin1Char('\\'));
}

} // namespace

QString CmdLineDirParam(const QStringList& args) {
    for (const QString& a : args) {
        QString s = a.trimmed();
        // One leading "/" or "-" is dropped, so "DIR=x", "/DIR=x" and "-dir=x" all match, but
        // "--DIR=x" does not. The first match wins, even when its value is empty.
        if (s.startsWith(QLatin1Char('/')) || s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
        if (!s.startsWith(QLatin1String("DIR="), Qt::CaseInsensitive)) continue;
        QString v = s.mid(4).trimmed();
        if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

QString CmdLineDirParam() {
    if (!QCoreApplication::instance()) return {};
    return CmdLineDirParam(QCoreApplication::arguments().mid(1));
}

QString AppHomeDir(const QStringList& args) {
    const QString dir = CmdLineDirParam(args).trimmed();
    // A relative DIR value is resolved against the current folder.
    if (!dir.isEmpty()) return withSlash(absolute(dir));
    if (!QCoreApplication::instance()) return withSlash(QDir::currentPath());
    return withSlash(QCoreApplication::applicationDirPath());
}

QString AppHomeDir() {
    return AppHomeDir(QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList{});
}

QString FileDialogHomeDir(const QStringList& args, bool programDirWritable, const QString& userHome) {
#ifdef Q_OS_LINUX
    // The user's home is used only when all three conditions hold: the program folder is not
    // writable, no DIR= argument was given, and a home path is known.
    if (!programDirWritable && CmdLineDirParam(args).trimmed().isEmpty() && !userHome.isEmpty())
        return withSlash(absolute(userHome));
#else
    Q_UNUSED(programDirWritable);
    Q_UNUSED(userHome);
#endif
    return AppHomeDir(args);
}

QString FileDialogHomeDir() {
    const QStringList args =
        QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList{};
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return FileDialogHomeDir(args, QFileInfo(programDir).isWritable(), QDir::homePath());
}

QString AppIconsDir() {
    return AppHomeDir() + QStringLiteral("icons");
}

QString FallbackRootDir() {
    return QDir::rootPath();
}

QString ResolveInitialDir(const QString& currentFile, const QString& persistedDir, const QString& defaultDir,
                          const QString& homeDir) {
    const QString cur = currentFile.trimmed();
    // A bare file name is ignored even if such a file exists in the current folder, and a path
    // that names a folder does not count.
    if (!cur.isEmpty() && hasFolderPart(cur)) {
        const QFileInfo fi(absolute(cur));
        if (fi.exists() && fi.isFile()) return withSlash(fi.absolutePath());
    }
    const QString per = persistedDir.trimmed();
    if (!per.isEmpty()) {
        const QString p = absolute(per);
        if (QFileInfo(p).isDir()) return withSlash(p);
    }
    const QString def = defaultDir.trimmed();
    if (!def.isEmpty()) {
        const QString d = absolute(def);
        if (QFileInfo(d).isDir()) return withSlash(d);
        // A default that names a file not yet created falls back to its folder: for
        // "/data/out/report.csv", with /data/out existing, the result is "/data/out/".
        const QString parent = QFileInfo(d).absolutePath();
        if (QFileInfo(parent).isDir()) return withSlash(parent);
    }
    // Unlike the other candidates, homeDir is used as given, without being made absolute.
    if (!homeDir.isEmpty() && QFileInfo(homeDir).isDir()) return withSlash(homeDir);
    return FallbackRootDir();
}

QString ResolveInitialDir(const QString& currentFile, const QString& persistedDir,
                          const QString& defaultDir) {
    return ResolveInitialDir(currentFile, persistedDir, defaultDir, FileDialogHomeDir());
}

QString ReadFormLastFileDir(const TOvPersistencia* persist) {
    if (!persist) return {};
    return persist->ReadDataString(QString::fromLatin1(C_TAG_LAST_FILE_DIR)).trimmed();
}

void RememberFileDialogPath(TOvPersistencia* persist, const QString& fileName) {
    if (!persist) return;
    const QString f = fileName.trimmed();
    // A bare file name says nothing about a folder.
    if (f.isEmpty() || !hasFolderPart(f)) return;
    const QString dir = QFileInfo(absolute(f)).absolutePath();
    if (dir.isEmpty()) return;
    // The folder is stored without a trailing slash; readers add one through ResolveInitialDir.
    persist->SaveDataString(QString::fromLatin1(C_TAG_LAST_FILE_DIR), QDir::cleanPath(dir));
}
