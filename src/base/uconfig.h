#pragma once
// The program's own settings (window and grid layouts, last vault, defaults, validity periods),
// kept under organisation "Ovelta Software", application "Zandor Manager"; plus the vault named
// on the command line and the program's version text.
//
// Each function opens the settings, does its one job and closes them; nothing is cached. A missing
// value reads as its default. Each writer stores its values whole or not at all (usettingsfile.h) and
// returns false, with the message in *err when given, when they could not be stored. A value that is present
// but cannot be read as the expected type (for example text where a number belongs) is treated like a missing
// one, so that a damaged settings file never keeps the program from starting.
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

inline constexpr const char* C_REG_PATH = "Software\\Ovelta Software\\Zandor Manager";
inline constexpr const char* C_SETTINGS_ORG = "Ovelta Software";
inline constexpr const char* C_SETTINGS_APP = "Zandor Manager";

inline constexpr int C_DEF_WIN_WIDTH = 1000;
inline constexpr int C_DEF_WIN_HEIGHT = 700;
inline constexpr int C_MIN_WIN_W = 700;
inline constexpr int C_MIN_WIN_H = 500;
inline constexpr int C_DEF_WIN_LEFT = 100;
inline constexpr int C_DEF_WIN_TOP = 80;

inline constexpr int C_MIN_GRID_COL0 = 28;
inline constexpr int C_MIN_GRID_COL = 40;
inline constexpr int C_MAX_GRID_COL = 3000;

inline constexpr int C_DEF_PAIR_VALIDITY_MIN = 60;
inline constexpr int C_MIN_PAIR_VALIDITY_MIN = 1;
inline constexpr int C_MAX_PAIR_VALIDITY_MIN = 10080;

inline constexpr int C_DEF_DEPLOY_VALIDITY_HOURS = 168;
inline constexpr int C_MIN_DEPLOY_VALIDITY_HOURS = 1;
inline constexpr int C_MAX_DEPLOY_VALIDITY_HOURS = 8760;

// Minimum length of a vault password.
inline constexpr int C_MIN_APP_PASS_LEN = 5;

// A saved window layout. HasWindow false: nothing stored.
struct TAppLayoutConfig {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool HasWindow = false;
};

// Lo when v < lo; otherwise hi when hi >= lo and v > hi; otherwise v.
int ClampInt(qint64 v, int lo, int hi);

// Window layout stored as "Form_<name>_Left/Top/Width/Height".
TAppLayoutConfig LoadFormLayout(const QString& formName);
bool SaveFormLayout(const QString& formName, const TAppLayoutConfig& cfg, QString* err = nullptr);

// Layout of a window from its bounds: the current ones in normal state, the restored ones when it
// is maximised or minimised (QWidget::geometry() / normalGeometry()).
TAppLayoutConfig CaptureLayout(bool normalState, const QRect& geometry, const QRect& normalGeometry);

// Where a window with this layout goes on a work area (the screen's available geometry):
// without a stored layout, centred at 1000 x 700; otherwise the size clamped to the minimum window
// size and the work area less 20 pixels, and the position pulled back onto the work area.
QRect ApplyWindowBounds(const TAppLayoutConfig& cfg, const QRect& workArea);

// The bounds a form gets from its stored layout, or nothing when none is stored (the form stays as
// designed). A positive minW/minH raises a smaller stored size. defW/defH take no part.
std::optional<QRect> RestoreFormLayout(const QString& formName, const QRect& workArea, int defW, int defH,
                                       int minW, int minH);

// Grid column widths stored as "Grid_<form>_<grid>_Col<i>".
int GridColMinWidth(int column);
// The widths to apply: each column with a stored value gets it clamped to its minimum .. 3000; the
// others keep their current width.
QList<int> LoadGridLayout(const QString& formName, const QString& gridName, const QList<int>& currentWidths);
// Stores every column's width, clamped the same way.
bool SaveGridLayout(const QString& formName, const QString& gridName, const QList<int>& widths,
                    QString* err = nullptr);

// Convenience for grid widgets (QTableWidget and the like): reads and applies / stores the widths.
template <class Grid> void LoadGridLayout(const QString& formName, const QString& gridName, Grid* grid) {
    if (!grid) return;
    QList<int> cur;
    for (int i = 0; i < grid->columnCount(); ++i)
        cur.append(grid->columnWidth(i));
    const QList<int> w = LoadGridLayout(formName, gridName, cur);
    for (int i = 0; i < w.size(); ++i)
        if (w.at(i) != cur.at(i)) grid->setColumnWidth(i, w.at(i));
}
template <class Grid> bool SaveGridLayout(const QString& formName, const QString& gridName, Grid* grid) {
    if (!grid) return true;
    QList<int> w;
    for (int i = 0; i < grid->columnCount(); ++i)
        w.append(grid->columnWidth(i));
    return SaveGridLayout(formName, gridName, w);
}

QString LoadLastVaultPath();
bool SaveLastVaultPath(const QString& path, QString* err = nullptr);

// Default of the send-Enter flag of new key entries (stored 1/0; any non-zero reads as true).
bool LoadDefaultEnviarEnter();
bool SaveDefaultEnviarEnter(bool value, QString* err = nullptr);

int ClampPairValidityMinutes(qint64 minutes);
int LoadPairValidityMinutes();
bool SavePairValidityMinutes(qint64 minutes, QString* err = nullptr);

int ClampDeployValidityHours(qint64 hours);
// Stored hours clamped; without them the legacy "DeployValidityDays" (1..365) times 24; else 168.
int LoadDeployValidityHours();
bool SaveDeployValidityHours(qint64 hours, QString* err = nullptr);
void DeployValiditySplit(qint64 hours, int& days, int& remHours);
int DeployValidityCombine(qint64 days, qint64 hours);

// The first argument (program name excluded) that names an existing file: options ("-x", and "/x"
// on Windows) and "DIR=" arguments are skipped, one pair of surrounding quotes is removed, and the
// result is an absolute path. Empty when none does.
QString CmdLineVaultPath(const QStringList& args);
QString CmdLineVaultPath(); // the running program's arguments

// The program's version as "major.minor.release.build" ("1.4.0.0"); "?" when unknown.
QString GetExeFileVersion();
// The same from a version text such as "1.4" or "1.4.2.7"; "?" when it is not 1 to 4 numbers.
QString FormatFileVersion(const QString& version);
