// Settings store: defaults, clamps, window placement, grid widths, command line and version.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "base/uconfig.h"
#include "common/testutil.h"

namespace {

class UConfigTest : public ::testing::Test {
protected:
    // Emptied before and after each test, so every test starts from defaults and leaves nothing
    // for the next.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // The same store that the functions under test use, as SettingsLiveInTheIsolatedLocation
    // checks by file name. put and get bypass those functions to plant or inspect raw values.
    static QSettings settings() {
        return QSettings(QStringLiteral("Ovelta Software"), QStringLiteral("Zandor Manager"));
    }
    static void clear() {
        QSettings s = settings();
        s.clear();
    }
    static void put(const QString& name, const QVariant& v) {
        QSettings s = settings();
        s.setValue(name, v);
    }
    static QVariant get(const QString& name) { return settings().value(name); }
};

TEST_F(UConfigTest, SettingsLiveInTheIsolatedLocation) {
    // Something is saved first so the store is in use; its file must then lie under the harness
    // root.
    SaveLastVaultPath(QStringLiteral("/tmp/a.zandordb"));
    const QString file = settings().fileName();
    EXPECT_TRUE(file.startsWith(zmtest::settingsRoot())) << file.toStdString();
    EXPECT_TRUE(file.contains(QStringLiteral("Ovelta Software"))) << file.toStdString();
    EXPECT_EQ(LoadLastVaultPath(), QStringLiteral("/tmp/a.zandordb"));
}

TEST_F(UConfigTest, DefaultsWhenNothingIsStored) {
    EXPECT_EQ(LoadLastVaultPath(), QString());
    EXPECT_FALSE(LoadDefaultEnviarEnter());
    // The defaults are 60 minutes for pairing and 168 hours (seven days) for deployment. A form
    // with nothing stored has no window and all-zero bounds.
    EXPECT_EQ(LoadPairValidityMinutes(), 60);
    EXPECT_EQ(LoadDeployValidityHours(), 168);
    const TAppLayoutConfig cfg = LoadFormLayout(QStringLiteral("Main"));
    EXPECT_FALSE(cfg.HasWindow);
    EXPECT_EQ(cfg.Left + cfg.Top + cfg.Width + cfg.Height, 0);
}

TEST_F(UConfigTest, ValidityPeriodsAreClampedOnReadingAndWriting) {
    // A stored 0 is raised to the minimum of 1 on reading. A save of 20000 is cut to 10080, a week
    // in minutes, before it is stored; -5 is stored as 1.
    put(QStringLiteral("PairValidityMinutes"), 0);
    EXPECT_EQ(LoadPairValidityMinutes(), 1);
    SavePairValidityMinutes(20000);
    EXPECT_EQ(get(QStringLiteral("PairValidityMinutes")).toInt(), 10080);
    EXPECT_EQ(LoadPairValidityMinutes(), 10080);
    SavePairValidityMinutes(-5);
    EXPECT_EQ(LoadPairValidityMinutes(), 1);

    // The legacy days value only counts while the hours are absent.
    struct Case {
        QVariant days;
        int expected;
    } legacy[] = {{0, 24}, {400, 8760}, {2, 48}, {-3, 24}};
    // Days are clamped to 1..365 and multiplied by 24: 0 → 1 day → 24, 400 → 365 days → 8760, 2 →
    // 48, -3 → 24.
    for (const Case& c : legacy) {
        clear();
        put(QStringLiteral("DeployValidityDays"), c.days);
        EXPECT_EQ(LoadDeployValidityHours(), c.expected) << c.days.toInt();
    }
    // The days value -3 from the last case is still stored, yet the hours win and are clamped to
    // 8760 on reading. A save of 0 hours stores 1.
    put(QStringLiteral("DeployValidityHours"), 9000);
    EXPECT_EQ(LoadDeployValidityHours(), 8760);
    SaveDeployValidityHours(0);
    EXPECT_EQ(get(QStringLiteral("DeployValidityHours")).toInt(), 1);
    SaveDeployValidityHours(36);
    EXPECT_EQ(LoadDeployValidityHours(), 36);
}

TEST_F(UConfigTest, DeployValiditySplitAndCombine) {
    // Split clamps to 1..8760 hours first: 0 → 1 hour → 0 d 1 h, 9000 → 8760 → 365 d 0 h, 50 → 2 d
    // 2 h. Combine counts negative days as 0 and clamps the total the same way, even for the
    // largest qint64 inputs, where a plain days * 24 + hours would overflow.
    int d = -1, h = -1;
    DeployValiditySplit(0, d, h);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(h, 1);
    DeployValiditySplit(9000, d, h);
    EXPECT_EQ(d, 365);
    EXPECT_EQ(h, 0);
    DeployValiditySplit(50, d, h);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(DeployValidityCombine(-2, 5), 5);
    EXPECT_EQ(DeployValidityCombine(0, 0), 1);
    EXPECT_EQ(DeployValidityCombine(7, 0), 168);
    EXPECT_EQ(DeployValidityCombine(400, 0), 8760);
    EXPECT_EQ(DeployValidityCombine(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()),
              8760);
}

TEST_F(UConfigTest, ClampIntIgnoresAnUpperBoundBelowTheLowerOne) {
    // When the upper bound is below the lower one, only the lower bound applies, so ClampInt(25,
    // 10, 5) stays 25.
    EXPECT_EQ(ClampInt(5, 10, 20), 10);
    EXPECT_EQ(ClampInt(25, 10, 20), 20);
    EXPECT_EQ(ClampInt(25, 10, 5), 25);
    EXPECT_EQ(ClampInt(15, 10, 20), 15);
}

TEST_F(UConfigTest, EnviarEnterReadsAnyNonZeroAsTrue) {
    // Saved as the integer 1 or 0; on reading, any non-zero integer counts as true.
    SaveDefaultEnviarEnter(true);
    EXPECT_EQ(get(QStringLiteral("DefaultEnviarEnter")).toInt(), 1);
    EXPECT_TRUE(LoadDefaultEnviarEnter());
    SaveDefaultEnviarEnter(false);
    EXPECT_FALSE(LoadDefaultEnviarEnter());
    put(QStringLiteral("DefaultEnviarEnter"), 7);
    EXPECT_TRUE(LoadDefaultEnviarEnter());
}

TEST_F(UConfigTest, ValuesOfTheWrongTypeReadAsTheirDefaults) {
    // Text that is not a number reads as the default. "1.5" is not an integer, so the hours fall
    // back to 168. A non-numeric width counts as missing, so no window is restored even with a
    // valid height.
    put(QStringLiteral("PairValidityMinutes"), QStringLiteral("muchos"));
    put(QStringLiteral("DeployValidityHours"), QStringLiteral("1.5"));
    put(QStringLiteral("DefaultEnviarEnter"), QStringLiteral("quizá"));
    put(QStringLiteral("Form_Main_Width"), QStringLiteral("ancho"));
    put(QStringLiteral("Form_Main_Height"), 600);
    EXPECT_EQ(LoadPairValidityMinutes(), 60);
    EXPECT_EQ(LoadDeployValidityHours(), 168);
    EXPECT_FALSE(LoadDefaultEnviarEnter());
    EXPECT_FALSE(LoadFormLayout(QStringLiteral("Main")).HasWindow);
    // A number written as text (what the INI backend stores) is a number.
    put(QStringLiteral("PairValidityMinutes"), QStringLiteral(" 90 "));
    EXPECT_EQ(LoadPairValidityMinutes(), 90);
}

TEST_F(UConfigTest, FormLayoutNeedsWidthAndHeight) {
    // Both width and height must be stored. With only the size stored, Left and Top come back as
    // 100 and 80.
    put(QStringLiteral("Form_Main_Width"), 1200);
    EXPECT_FALSE(LoadFormLayout(QStringLiteral("Main")).HasWindow);
    put(QStringLiteral("Form_Main_Height"), 800);
    TAppLayoutConfig cfg = LoadFormLayout(QStringLiteral("Main"));
    EXPECT_TRUE(cfg.HasWindow);
    EXPECT_EQ(cfg.Left, 100);
    EXPECT_EQ(cfg.Top, 80);
    EXPECT_EQ(cfg.Width, 1200);
    EXPECT_EQ(cfg.Height, 800);

    // SaveFormLayout is passed HasWindow false, yet loading reports a window, because loading
    // decides from the stored width and height. A negative Left is stored and read back as is.
    SaveFormLayout(QStringLiteral("OtpCamera"), {-30, 40, 900, 650, false});
    cfg = LoadFormLayout(QStringLiteral("OtpCamera"));
    EXPECT_TRUE(cfg.HasWindow);
    EXPECT_EQ(cfg.Left, -30);
    EXPECT_EQ(cfg.Top, 40);
    EXPECT_EQ(cfg.Width, 900);
    EXPECT_EQ(cfg.Height, 650);
    EXPECT_EQ(get(QStringLiteral("Form_OtpCamera_Left")).toInt(), -30);
}

TEST_F(UConfigTest, WindowBoundsStayOnTheWorkArea) {
    // Minimum size is 700x500. Too wide becomes 20 less than the area (1900), then moves left to
    // fit. A corner past the right or bottom edge goes to 40. Overflow moves the window left: 1920
    // - 1000 = 920. A negative corner goes to 0. On a 600x400 area the minimum size wins over
    // fitting. A window inside a second monitor's area stays put. With nothing stored, 1000x700 is
    // centred: (1920 - 1000) / 2 = 460, (1040 - 700) / 2 = 170.
    const QRect wa(0, 0, 1920, 1040);
    struct Case {
        TAppLayoutConfig cfg;
        QRect work;
        QRect expected;
    } cases[] = {
        {{100, 80, 200, 600, true}, wa, {100, 80, 700, 600}},     // too narrow
        {{100, 80, 5000, 600, true}, wa, {20, 80, 1900, 600}},    // too wide, then pulled left
        {{3000, 80, 1000, 700, true}, wa, {40, 80, 1000, 700}},   // corner off the right edge
        {{1500, 80, 1000, 700, true}, wa, {920, 80, 1000, 700}},  // overflows the right edge
        {{100, 2000, 1000, 700, true}, wa, {100, 40, 1000, 700}}, // corner below the bottom
        {{-500, -500, 1000, 700, true}, wa, {0, 0, 1000, 700}},
        {{300, 200, 1000, 300, true}, wa, {300, 200, 1000, 500}},                         // too low
        {{50, 50, 1000, 700, true}, QRect(0, 0, 600, 400), {0, 0, 700, 500}},             // tiny screen
        {{1950, 100, 800, 600, true}, QRect(1920, 0, 1280, 1024), {1950, 100, 800, 600}}, // second monitor
        {{0, 0, 0, 0, false}, wa, {460, 170, 1000, 700}}, // nothing stored: centred
    };
    for (const Case& c : cases) {
        const QRect r = ApplyWindowBounds(c.cfg, c.work);
        EXPECT_EQ(r, c.expected) << c.cfg.Left << "," << c.cfg.Top << " " << c.cfg.Width << "x"
                                 << c.cfg.Height << " -> " << r.x() << "," << r.y() << " " << r.width() << "x"
                                 << r.height();
    }
}

TEST_F(UConfigTest, RestoreFormLayoutLeavesAnUnstoredFormAlone) {
    const QRect wa(0, 0, 1920, 1040);
    // A form with nothing stored gives no rectangle, so the caller keeps its own placement. The
    // stored 800x550 comes back as 900x620 when the last two arguments are 900 and 620, and
    // unchanged when they are zero.
    EXPECT_FALSE(RestoreFormLayout(QStringLiteral("Main"), wa, 1040, 730, 900, 620).has_value());
    SaveFormLayout(QStringLiteral("Main"), {10, 20, 800, 550, true});
    const auto r = RestoreFormLayout(QStringLiteral("Main"), wa, 1040, 730, 900, 620);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QRect(10, 20, 900, 620));
    EXPECT_EQ(*RestoreFormLayout(QStringLiteral("Main"), wa, 0, 0, 0, 0), QRect(10, 20, 800, 550));
}

TEST_F(UConfigTest, CaptureLayoutTakesRestoredBoundsWhenNotNormal) {
    // With the first argument true the first rectangle is kept, otherwise the second, so a window
    // that is not in its normal state saves its restored bounds.
    const TAppLayoutConfig n = CaptureLayout(true, QRect(1, 2, 3, 4), QRect(5, 6, 7, 8));
    EXPECT_TRUE(n.HasWindow);
    EXPECT_EQ(n.Left, 1);
    EXPECT_EQ(n.Height, 4);
    const TAppLayoutConfig m = CaptureLayout(false, QRect(1, 2, 3, 4), QRect(5, 6, 7, 8));
    EXPECT_EQ(m.Left, 5);
    EXPECT_EQ(m.Height, 8);
}

// A stand-in with the interface of a grid widget.
struct FakeGrid {
    // The grid layout functions are called with this type directly and reach the widths only
    // through these three members.
    QList<int> w;
    int columnCount() const { return int(w.size()); }
    int columnWidth(int i) const { return w.at(i); }
    void setColumnWidth(int i, int v) { w[i] = v; }
};

TEST_F(UConfigTest, GridWidthsAreClampedAndMissingOnesKept) {
    // The minimum is 28 for column 0 and 40 for the other columns; the maximum is 3000. Loading
    // gives 10 → 28, 5000 → 3000, and 10 in column 3 → 40. Columns 2 and 4 have nothing stored and
    // keep 100.
    EXPECT_EQ(GridColMinWidth(0), 28);
    EXPECT_EQ(GridColMinWidth(5), 40);
    put(QStringLiteral("Grid_Main_grid_Col0"), 10);
    put(QStringLiteral("Grid_Main_grid_Col1"), 5000);
    put(QStringLiteral("Grid_Main_grid_Col3"), 10);
    FakeGrid g{{100, 100, 100, 100, 100}};
    LoadGridLayout(QStringLiteral("Main"), QStringLiteral("grid"), &g);
    EXPECT_EQ(g.w, (QList<int>{28, 3000, 100, 40, 100}));
    // A null grid is accepted and changes nothing.
    LoadGridLayout(QStringLiteral("Main"), QStringLiteral("grid"), static_cast<FakeGrid*>(nullptr));

    FakeGrid s{{5, 20, 9999}};
    // Saving clamps the same way (5 → 28, 20 → 40, 9999 → 3000) under the keys
    // Grid_<form>_<grid>_Col<index>.
    SaveGridLayout(QStringLiteral("ClaveEdit"), QStringLiteral("gridScripts"), &s);
    EXPECT_EQ(get(QStringLiteral("Grid_ClaveEdit_gridScripts_Col0")).toInt(), 28);
    EXPECT_EQ(get(QStringLiteral("Grid_ClaveEdit_gridScripts_Col1")).toInt(), 40);
    EXPECT_EQ(get(QStringLiteral("Grid_ClaveEdit_gridScripts_Col2")).toInt(), 3000);
}

TEST_F(UConfigTest, CmdLineVaultPathSkipsOptionsAndFolders) {
    QTemporaryDir dir;
    const QString vault = dir.filePath(QStringLiteral("mi bóveda.zandordb"));
    const QString other = dir.filePath(QStringLiteral("otra.zandordb"));
    ASSERT_TRUE(zmtest::writeAll(vault, "x"));
    ASSERT_TRUE(zmtest::writeAll(other, "x"));
    const QString missing = dir.filePath(QStringLiteral("no.zandordb"));

    // The first argument naming an existing file wins. Options starting with "-", "dir=" in any
    // case, folders, missing files, blanks and a lone quote are passed over, so other, listed
    // before vault, is returned. Quotes and blanks around a path are removed before the check, but
    // a "-" prefix keeps even an existing path an option.
    EXPECT_EQ(CmdLineVaultPath({}), QString());
    EXPECT_EQ(CmdLineVaultPath({QStringLiteral("-x"), QStringLiteral("dir=") + vault,
                                QStringLiteral("DIR=") + vault, dir.path(), missing, QStringLiteral("  "),
                                QStringLiteral("\""), other, vault}),
              other);
    EXPECT_EQ(CmdLineVaultPath({QStringLiteral("\"") + vault + QStringLiteral("\"")}), vault)
        << "quotes removed";
    EXPECT_EQ(CmdLineVaultPath({QStringLiteral("  ") + vault + QStringLiteral(" ")}), vault) << "trimmed";
    EXPECT_EQ(CmdLineVaultPath({QStringLiteral("-") + vault}), QString());

    // A relative name is expanded to a full path.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString rel = CmdLineVaultPath({QStringLiteral("otra.zandordb")});
    // The current folder is restored right after the call, before QTemporaryDir removes the folder
    // at the end of the test.
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(rel, other);
}

TEST_F(UConfigTest, VersionText) {
    // Short versions are padded to four parts. More than four parts, a non-numeric part, empty
    // text or a single part of 70000 give "?". The running build's version comes from ZM_VERSION,
    // so that define must itself format validly.
    EXPECT_EQ(FormatFileVersion(QStringLiteral("1.4")), QStringLiteral("1.4.0.0"));
    EXPECT_EQ(FormatFileVersion(QStringLiteral("2.10.3.77")), QStringLiteral("2.10.3.77"));
    EXPECT_EQ(FormatFileVersion(QStringLiteral("1.2.3.4.5")), QStringLiteral("?"));
    EXPECT_EQ(FormatFileVersion(QStringLiteral("1.x")), QStringLiteral("?"));
    EXPECT_EQ(FormatFileVersion(QString()), QStringLiteral("?"));
    EXPECT_EQ(FormatFileVersion(QStringLiteral("70000")), QStringLiteral("?"));
    EXPECT_EQ(GetExeFileVersion(), FormatFileVersion(QStringLiteral(ZM_VERSION)));
    EXPECT_NE(GetExeFileVersion(), QStringLiteral("?"));
}

} // namespace
