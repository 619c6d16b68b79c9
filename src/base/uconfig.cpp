// The program's own settings store.
#include "base/uconfig.h"

#include "base/usettingsfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include <limits>

namespace {

// The organisation's settings as they read now; every reader reads the file afresh, so that a value
// changed by hand or by another instance is seen at once.
QVariantMap openSettings() {
    // ReadSettings runs on every call, so each Load function below pays for a fresh read of the
    // whole store.
    return ReadSettings(QString::fromLatin1(C_SETTINGS_ORG), QString::fromLatin1(C_SETTINGS_APP));
}

// The stored whole number, or nothing when absent or not a whole number.
std::optional<qint64> readNumber(const QVariantMap& s, const QString& name) {
    const auto it = s.constFind(name);
    if (it == s.cend()) return std::nullopt;
    const QVariant& v = *it;
    bool ok = false;
    qint64 n = 0;
    // Integer types convert directly. Any other type goes through its text, so " 42 " reads as 42,
    // while a double such as 4.5, a bool or "abc" fails, logs a warning and reads as missing.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    default:
        n = v.toString().trimmed().toLongLong(&ok);
        break;
    }
    if (!ok) {
        qWarning("Setting \"%s\" is not a number; using its default", qPrintable(name));
        return std::nullopt;
    }
    return n;
}

// The stored number as a 32-bit value (a larger one is cut to the range), or the default.
int readInt(const QVariantMap& s, const QString& name, int def) {
    const auto n = readNumber(s, name);
    if (!n) return def;
    // Clamping instead of truncating: a stored 5000000000 reads as 2147483647 rather than a
    // wrapped negative number.
    return ClampInt(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// *err is always overwritten with whatever WriteSettings left in e, so a caller's earlier text is
// replaced even when the write succeeds.
bool write(const TSettingsValues& values, QString* err) {
    QString e;
    const bool ok =
        WriteSettings(QString::fromLatin1(C_SETTINGS_ORG), QString::fromLatin1(C_SETTINGS_APP), values, e);
    if (err) *err = e;
    return ok;
}

// For example, formKey("Main", "Width") gives "Form_Main_Width".
QString formKey(const QString& formName, const char* what) {
    return QStringLiteral("Form_") + formName + QLatin1Char('_') + QLatin1String(what);
}

// Columns are counted from 0, so column 2 of grid "Items" on form "Main" is
// "Grid_Main_Items_Col2".
QString gridKey(const QString& formName, const QString& gridName, int col) {
    return QStringLiteral("Grid_") + formName + QLatin1Char('_') + gridName + QStringLiteral("_Col") +
           QString::number(col);
}

const QString kLastVaultPath = QStringLiteral("LastVaultPath");
const QString kDefaultEnviarEnter = QStringLiteral("DefaultEnviarEnter");
const QString kPairValidityMinutes = QStringLiteral("PairValidityMinutes");
const QString kDeployValidityHours = QStringLiteral("DeployValidityHours");
// Only ever read, as a fallback in LoadDeployValidityHours. Once hours are saved, this key no
// longer matters.
const QString kDeployValidityDays = QStringLiteral("DeployValidityDays");

} // namespace

// When hi < lo only the lower bound applies, so ClampInt(5000, 10, 0) returns 5000. ClampInt(-3,
// 1, 10) gives 1 and ClampInt(50, 1, 10) gives 10.
int ClampInt(qint64 v, int lo, int hi) {
    if (v < lo) return lo;
    if (hi >= lo && v > hi) return hi;
    return int(v);
}

// ---------------------------------------------------------------------------------------------
// Window layouts

TAppLayoutConfig LoadFormLayout(const QString& formName) {
    TAppLayoutConfig cfg;
    const QVariantMap s = openSettings();
    // Width and Height must both read as numbers, or the layout counts as not stored. This check
    // also means their defaults below never apply, while a missing Left or Top still falls back to
    // 100 or 80.
    if (!readNumber(s, formKey(formName, "Width")) || !readNumber(s, formKey(formName, "Height"))) return cfg;
    cfg.HasWindow = true;
    cfg.Left = readInt(s, formKey(formName, "Left"), C_DEF_WIN_LEFT);
    cfg.Top = readInt(s, formKey(formName, "Top"), C_DEF_WIN_TOP);
    cfg.Width = readInt(s, formKey(formName, "Width"), C_DEF_WIN_WIDTH);
    cfg.Height = readInt(s, formKey(formName, "Height"), C_DEF_WIN_HEIGHT);
    return cfg;
}

bool SaveFormLayout(const QString& formName, const TAppLayoutConfig& cfg, QString* err) {
    // Values are stored unclamped; they are fitted to the screen only when read back through
    // ApplyWindowBounds.
    return write({{formKey(formName, "Left"), cfg.Left},
                  {formKey(formName, "Top"), cfg.Top},
                  {formKey(formName, "Width"), cfg.Width},
                  {formKey(formName, "Height"), cfg.Height}},
                 err);
}

TAppLayoutConfig CaptureLayout(bool normalState, const QRect& geometry, const QRect& normalGeometry) {
    // A maximised window's geometry is the whole screen, so normalGeometry is taken instead to
    // keep the size the window returns to.
    const QRect r = normalState ? geometry : normalGeometry;
    TAppLayoutConfig cfg;
    cfg.HasWindow = true;
    cfg.Left = r.left();
    cfg.Top = r.top();
    cfg.Width = r.width();
    cfg.Height = r.height();
    return cfg;
}

QRect ApplyWindowBounds(const TAppLayoutConfig& cfg, const QRect& workArea) {
    const QRect& r = workArea;
    if (!cfg.HasWindow) {
        QRect c(0, 0, C_DEF_WIN_WIDTH, C_DEF_WIN_HEIGHT);
        c.moveCenter(r.center());
        return c;
    }
    const qint64 rLeft = r.left(), rTop = r.top();
    // The edges are exclusive (left plus width) and computed in 64 bits, so stored coordinates
    // near the int limits cannot overflow when a size is added.
    const qint64 rRight = rLeft + r.width(), rBottom = rTop + r.height();
    int maxW = r.width() - 20;
    // The minimum wins over the work area: on a 600-pixel-wide area maxW becomes 700, wider than
    // the area itself.
    if (maxW < C_MIN_WIN_W) maxW = C_MIN_WIN_W;
    int maxH = r.height() - 20;
    if (maxH < C_MIN_WIN_H) maxH = C_MIN_WIN_H;
    const int w = ClampInt(cfg.Width, C_MIN_WIN_W, maxW);
    const int h = ClampInt(cfg.Height, C_MIN_WIN_H, maxH);
    qint64 l = cfg.Left, t = cfg.Top;
    // A window whose left edge lies within 40 pixels of the right edge, or beyond it, is moved to
    // 40 pixels in. Example: area 0,0 1920x1040, Left 3000, width 800 gives l = 40, and 40 + 800
    // fits, so it stays there.
    if (l + 40 > rRight) l = rLeft + 40;
    if (t + 40 > rBottom) t = rTop + 40;
    if (l < rLeft) l = rLeft;
    if (t < rTop) t = rTop;
    // This pulls the window back so that all of it fits. If it is wider than the area (maxW raised
    // to the minimum), the checks that follow put the left edge back at the area's edge. Example:
    // area width 600, w = 700 gives l = -100, then 0.
    if (l + w > rRight) l = rRight - w;
    if (t + h > rBottom) t = rBottom - h;
    if (l < rLeft) l = rLeft;
    if (t < rTop) t = rTop;
    return QRect(int(l), int(t), w, h);
}

std::optional<QRect> RestoreFormLayout(const QString& formName, const QRect& workArea, int /*defW*/,
                                       int /*defH*/, int minW, int minH) {
    TAppLayoutConfig cfg = LoadFormLayout(formName);
    if (!cfg.HasWindow) return std::nullopt;
    // ApplyWindowBounds still caps the size afterwards: minW 900 on an 800-wide work area ends at
    // 780, the area less 20.
    if (minW > 0 && cfg.Width < minW) cfg.Width = minW;
    if (minH > 0 && cfg.Height < minH) cfg.Height = minH;
    return ApplyWindowBounds(cfg, workArea);
}

// ---------------------------------------------------------------------------------------------
// Grid layouts

int GridColMinWidth(int column) {
    // The first column may be narrower: 28 pixels against 40 for the others.
    return column == 0 ? C_MIN_GRID_COL0 : C_MIN_GRID_COL;
}

QList<int> LoadGridLayout(const QString& formName, const QString& gridName, const QList<int>& currentWidths) {
    QList<int> out = currentWidths;
    const QVariantMap s = openSettings();
    for (int i = 0; i < out.size(); ++i) {
        // Columns without a readable stored value keep their current width, and stored columns
        // beyond currentWidths are ignored. A stored 10 for column 1 becomes 40; a stored 5000
        // becomes 3000.
        if (const auto v = readNumber(s, gridKey(formName, gridName, i)))
            out[i] = ClampInt(*v, GridColMinWidth(i), C_MAX_GRID_COL);
    }
    return out;
}

bool SaveGridLayout(const QString& formName, const QString& gridName, const QList<int>& widths,
                    QString* err) {
    TSettingsValues values;
    // Widths are clamped before storing, so a zero-width column is saved as its minimum.
    for (int i = 0; i < widths.size(); ++i)
        values.append(
            {gridKey(formName, gridName, i), ClampInt(widths.at(i), GridColMinWidth(i), C_MAX_GRID_COL)});
    return write(values, err);
}

// ---------------------------------------------------------------------------------------------
// Single values

QString LoadLastVaultPath() {
    return SettingText(openSettings(), kLastVaultPath);
}

bool SaveLastVaultPath(const QString& path, QString* err) {
    return write({{kLastVaultPath, path}}, err);
}

bool LoadDefaultEnviarEnter() {
    const QVariantMap s = openSettings();
    if (!s.contains(kDefaultEnviarEnter)) return false;
    // Numbers 1 and 0 come from SaveDefaultEnviarEnter. Text such as "TRUE " fails readNumber
    // (with a warning) and is matched after trimming and lower-casing; any other text, for example
    // "yes", reads as false.
    if (const auto n = readNumber(s, kDefaultEnviarEnter)) return *n != 0;
    // A flag written as text by another tool.
    const QString t = s.value(kDefaultEnviarEnter).toString().trimmed().toLower();
    return t == QLatin1String("true");
}

bool SaveDefaultEnviarEnter(bool value, QString* err) {
    return write({{kDefaultEnviarEnter, value ? 1 : 0}}, err);
}

int ClampPairValidityMinutes(qint64 minutes) {
    return ClampInt(minutes, C_MIN_PAIR_VALIDITY_MIN, C_MAX_PAIR_VALIDITY_MIN);
}

int LoadPairValidityMinutes() {
    const QVariantMap s = openSettings();
    const auto n = readNumber(s, kPairValidityMinutes);
    // Example: a stored 0 gives 1, 20000 gives 10080, and a missing or non-numeric value gives 60.
    return n ? ClampPairValidityMinutes(*n) : C_DEF_PAIR_VALIDITY_MIN;
}

bool SavePairValidityMinutes(qint64 minutes, QString* err) {
    return write({{kPairValidityMinutes, ClampPairValidityMinutes(minutes)}}, err);
}

int ClampDeployValidityHours(qint64 hours) {
    return ClampInt(hours, C_MIN_DEPLOY_VALIDITY_HOURS, C_MAX_DEPLOY_VALIDITY_HOURS);
}

int LoadDeployValidityHours() {
    const QVariantMap s = openSettings();
    // A present but unreadable hours value also falls through to the days key. Days 3 give 72
    // hours, days 400 are cut to 365 and give 8760, and days 0 are raised to 1 and give 24.
    if (const auto h = readNumber(s, kDeployValidityHours)) return ClampDeployValidityHours(*h);
    if (const auto d = readNumber(s, kDeployValidityDays))
        return ClampDeployValidityHours(qint64(ClampInt(*d, 1, 365)) * 24);
    return C_DEF_DEPLOY_VALIDITY_HOURS;
}

bool SaveDeployValidityHours(qint64 hours, QString* err) {
    return write({{kDeployValidityHours, ClampDeployValidityHours(hours)}}, err);
}

void DeployValiditySplit(qint64 hours, int& days, int& remHours) {
    // Example: 30 hours split into 1 day and 6 hours; 0 is first raised to 1, giving 0 days and 1
    // hour.
    const int h = ClampDeployValidityHours(hours);
    days = h / 24;
    remHours = h % 24;
}

int DeployValidityCombine(qint64 days, qint64 hours) {
    if (days < 0) days = 0;
    if (hours < 0) hours = 0;
    // Both are far below overflow once cut to a sane range.
    days = qMin<qint64>(days, 1000000);
    hours = qMin<qint64>(hours, 100000000);
    // Example: 2 days and 5 hours give 53. Anything above 8760 is cut to 8760.
    return ClampDeployValidityHours(days * 24 + hours);
}

// ---------------------------------------------------------------------------------------------
// Start-up information

QString CmdLineVaultPath(const QStringList& args) {
    for (const QString& raw : args) {
        QString a = raw.trimmed();
        if (a.isEmpty() || a.startsWith(QLatin1Char('-'))) continue;
#ifdef Q_OS_WIN
        if (a.startsWith(QLatin1Char('/'))) continue;
#endif
        // Elsewhere a leading "/" starts an absolute path; an option written that way names no
        // existing file and is skipped below.
        if (a.startsWith(QLatin1String("DIR="), Qt::CaseInsensitive)) continue;
        // Only one pair of surrounding quotes is removed. "\"a b.vault\"" gives a b.vault, while a
        // lone quote character is left as it is.
        if (a.size() >= 2 && a.startsWith(QLatin1Char('"')) && a.endsWith(QLatin1Char('"')))
            a = a.mid(1, a.size() - 2);
        // An argument that was just a pair of quotes is empty now.
        if (a.isEmpty()) continue;
        const QFileInfo fi(a);
        // QFileInfo resolves a relative argument against the current folder, and folders are
        // passed over.
        if (fi.exists() && fi.isFile()) return fi.absoluteFilePath();
    }
    return {};
}

QString CmdLineVaultPath() {
    const QStringList args = QCoreApplication::arguments();
    // The program name comes first in arguments(), so it is dropped.
    return CmdLineVaultPath(args.mid(1));
}

QString FormatFileVersion(const QString& version) {
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    // Split always returns at least one part, so empty text becomes one empty part that fails the
    // number check below and gives "?".
    if (parts.isEmpty() || parts.size() > 4) return QStringLiteral("?");
    QStringList out;
    for (const QString& p : parts) {
        bool ok = false;
        const uint n = p.toUInt(&ok);
        if (!ok || n > 65535) return QStringLiteral("?");
        out.append(QString::number(n));
    }
    while (out.size() < 4)
        out.append(QStringLiteral("0"));
    return out.join(QLatin1Char('.'));
}

QString GetExeFileVersion() {
#ifdef ZM_VERSION
    return FormatFileVersion(QStringLiteral(ZM_VERSION));
#else
    return QStringLiteral("?");
#endif
}
