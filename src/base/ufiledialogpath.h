#pragma once
// Which folder a file dialog opens in, the folder remembered per form ("LastFileDir"), and the
// program's home folder (the command line's DIR= folder, else the executable's folder).
// The dialog itself runs in forms/ufiledialogpath_dialog.h.
#include <QString>
#include <QStringList>

class TOvPersistencia;

// The value of the first argument that, trimmed and without one leading "/" or "-", starts with
// "DIR=" (any letter case): trimmed, without one pair of surrounding double quotes. Later DIR=
// arguments never count. Empty when there is none.
QString CmdLineDirParam(const QStringList& args);
QString CmdLineDirParam(); // the running program's arguments

// The home folder, always ending in "/": the DIR= folder made absolute (whether or not it exists),
// else the executable's folder.
QString AppHomeDir(const QStringList& args);
QString AppHomeDir();
// The folder that file dialogs fall back to: the home folder, except on Linux when no DIR= argument
// was given and the program's folder is not writable by the user (an installed program, in
// /usr/bin or /usr/local/bin): then the user's home folder. Always ending in "/".
QString FileDialogHomeDir(const QStringList& args, bool programDirWritable, const QString& userHome);
QString FileDialogHomeDir();
// AppHomeDir + "icons" (no trailing delimiter).
QString AppIconsDir();
// The last resort of the initial folder: the file system's root.
QString FallbackRootDir();

// First hit wins: the current file's folder when that file exists; the remembered folder when it
// exists; the default folder, or its parent, when it exists; the home folder (FileDialogHomeDir
// unless given); the root.
// Folders come back with a trailing "/".
QString ResolveInitialDir(const QString& currentFile, const QString& persistedDir, const QString& defaultDir);
QString ResolveInitialDir(const QString& currentFile, const QString& persistedDir, const QString& defaultDir,
                          const QString& homeDir);

QString ReadFormLastFileDir(const TOvPersistencia* persist);
// Remembers the folder of a chosen file as the store's "LastFileDir".
void RememberFileDialogPath(TOvPersistencia* persist, const QString& fileName);
