#include "base/ovpersistencia.h"
#include "base/ufiledialogpath.h"
#include "common/failing_writes.h"
#include "common/testutil.h"
#include "forms/fformbase.h"
#include "forms/ovpersistencia_bounds.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uprompt_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString S(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

TEST(Persistencia, SanitizeAndAppName) {
    EXPECT_EQ(TOvPersistencia::SanitizeName(S("  a/b:c*d?e\"f<g>h|i\\j  ")), S("a_b_c_d_e_f_g_h_i_j"));
    EXPECT_EQ(TOvPersistencia::SanitizeName(S("   ")), S("App"));
    EXPECT_EQ(TOvPersistencia::DetectAppName(), S("test_forms"));
}

TEST(Persistencia, StoredUnderTheExecutableNameAndFormGroup) {
    {
        TOvPersistencia p(S("TFormLoc"));
        p.SaveDataString(S("Opcion"), S("valor"));
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, S("Ovelta Software"), S("test_forms"));
    EXPECT_EQ(s.value(S("FORMS/TFormLoc/Opcion")).toString(), S("valor"));
    // Values written by others as numbers read back as their decimal text.
    s.setValue(S("FORMS/TFormLoc/Numero"), 42);
    s.sync();
    TOvPersistencia p(S("TFormLoc"));
    EXPECT_EQ(p.ReadDataString(S("numero")), S("42"));
    EXPECT_EQ(p.ReadDataString(S("OPCION")), S("valor"));
}

TEST(Persistencia, TypedReadersAndWriters) {
    TOvPersistencia p(S("TFormTyped"));
    struct B {
        const char* stored;
        bool expected;
    } bools[] = {{"S", true}, {" yes ", true}, {"TRUE", true}, {"1", true},
                 {"y", true}, {"no", false},   {"2", false},   {"si", false}};
    for (const auto& b : bools) {
        p.SaveDataString(S("b"), S(b.stored));
        EXPECT_EQ(p.ReadDataBoolean(S("B"), !b.expected), b.expected) << b.stored;
    }
    p.SaveDataString(S("b"), QString());
    EXPECT_TRUE(p.ReadDataBoolean(S("b"), true));
    EXPECT_FALSE(p.ReadDataBoolean(S("b"), false));
    EXPECT_EQ(p.ReadDataString(S("b"), S("def")), QString()); // an empty value is a value
    EXPECT_EQ(p.ReadDataString(S("ausente"), S("def")), S("def"));

    p.SaveDataString(S("n"), S("12a"));
    EXPECT_EQ(p.ReadDataInteger(S("n"), 7), 7);
    p.SaveDataInteger(S("n"), -35);
    EXPECT_EQ(p.ReadDataInteger(S("N"), 7), -35);
    p.SaveDataBoolean(S("flag"), true);
    EXPECT_EQ(p.ReadDataString(S("flag")), S("1"));

    // A name differing only in letter case updates the same value.
    p.SaveDataString(S("Carpeta"), S("/a"));
    p.SaveDataString(S("CARPETA"), S("/b"));
    TOvPersistencia again(S("TFormTyped"));
    EXPECT_EQ(again.ReadDataString(S("carpeta")), S("/b"));
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, S("Ovelta Software"), S("test_forms"));
    s.beginGroup(S("FORMS/TFormTyped"));
    EXPECT_EQ(s.childKeys().filter(S("carpeta"), Qt::CaseInsensitive).size(), 1);
}

TEST(Persistencia, SetValueWaitsForSaveOrDestruction) {
    {
        TOvPersistencia p(S("TFormDirty"));
        p.SetValue(S("x"), S("1"));
        p.SetValue(QString(), S("ignored"));
        EXPECT_TRUE(p.Dirty());
        TOvPersistencia other(S("TFormDirty"));
        QString none;
        EXPECT_FALSE(other.GetValue(S("x"), none));
    }
    TOvPersistencia p(S("TFormDirty"));
    QString v;
    EXPECT_TRUE(p.GetValue(S("X"), v));
    EXPECT_EQ(v, S("1"));
}

TEST(Persistencia, RestoredBoundsAreClamped) {
    const QRect wa(0, 0, 1920, 1040);
    // Client 50 x 50 on a 16 x 39 frame: frame + 100 when no minimum is given.
    EXPECT_EQ(OvComputeRestoredBounds(wa, 50, 50, 100, 100, 16, 39, 0, 0).size(), QSize(116, 139));
    EXPECT_EQ(OvComputeRestoredBounds(wa, 50, 50, 100, 100, 16, 39, 300, 200).size(), QSize(316, 239));
    // Left 5000 comes back 40 pixels in.
    EXPECT_EQ(OvComputeRestoredBounds(wa, 800, 600, 5000, 100, 0, 0, 0, 0).topLeft(), QPoint(40, 100));
    // A window hanging over the right edge is pulled inside.
    EXPECT_EQ(OvComputeRestoredBounds(wa, 1000, 600, 1500, 100, 0, 0, 0, 0).left(), 920);
    // Larger than the work area: clamped to it less 20.
    const QRect big = OvComputeRestoredBounds(wa, 5000, 5000, std::nullopt, std::nullopt, 0, 0, 0, 0);
    EXPECT_EQ(big.size(), QSize(1900, 1020));
    EXPECT_EQ(big.topLeft(), QPoint(20, 20));
    // Missing position: 40 pixels in from the work area's corner.
    EXPECT_EQ(
        OvComputeRestoredBounds(QRect(100, 50, 1000, 800), 300, 200, std::nullopt, std::nullopt, 0, 0, 0, 0)
            .topLeft(),
        QPoint(140, 90));
    // Negative positions are raised to the work area.
    EXPECT_EQ(OvComputeRestoredBounds(wa, 300, 200, -500, -20, 0, 0, 0, 0).topLeft(), QPoint(0, 0));
}

TEST(Persistencia, WindowStateRestored) {
    for (int state : {1, 2}) {
        TOvPersistencia p(S("TStateForm"));
        p.SaveDataInteger(S("_FormLeft"), 30);
        p.SaveDataInteger(S("_FormTop"), 30);
        p.SaveDataInteger(S("_FormClientW"), 400);
        p.SaveDataInteger(S("_FormClientH"), 300);
        p.SaveDataInteger(S("_FormState"), state);
        QWidget w;
        RestoreFormBounds(&p, &w);
        EXPECT_EQ(w.isMaximized(), state == 2) << state;
        EXPECT_FALSE(w.isMinimized());
        EXPECT_EQ(w.size(), QSize(400, 300));
    }
}

TEST(FileDialogPath, CommandLineHomeFolder) {
    EXPECT_EQ(CmdLineDirParam({S("/dir=/opt/zm")}), S("/opt/zm"));
    EXPECT_EQ(CmdLineDirParam({S("vault.zandordb"), S("-Dir=\"/opt/z m\"")}), S("/opt/z m"));
    EXPECT_EQ(CmdLineDirParam({S("DIR="), S("DIR=/otra")}), QString()); // only the first counts
    EXPECT_EQ(CmdLineDirParam({S("--DIR=/x")}), QString());
    EXPECT_EQ(CmdLineDirParam({}), QString());
    EXPECT_EQ(AppHomeDir({S("DIR=/no/existe")}), S("/no/existe/"));
    EXPECT_TRUE(AppHomeDir({}).endsWith(QLatin1Char('/')));
    EXPECT_EQ(AppHomeDir({}), QCoreApplication::applicationDirPath() + S("/"));
}

// An installed program's folder (/usr/bin) is no place to open or save the user's files: without
// DIR= the dialogs then fall back to the user's home folder. The about box keeps the program's.
TEST(FileDialogPath, FallbackFolderOfAnInstalledProgram) {
    const QString home = S("/home/ana");
    const QString programHome = AppHomeDir({});
    struct Case {
        QStringList args;
        bool programDirWritable;
        QString expected;
    };
    const Case cases[] = {
        {{}, true, programHome},
#ifdef Q_OS_LINUX
        {{}, false, S("/home/ana/")},
#else
        {{}, false, programHome},
#endif
        {{S("DIR=/srv/zm")}, false, S("/srv/zm/")},
        {{S("DIR=/srv/zm")}, true, S("/srv/zm/")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDialogHomeDir(c.args, c.programDirWritable, home), c.expected)
            << c.args.join(u' ').toStdString() << " writable=" << c.programDirWritable;
    // The running program's folder (the build folder) is writable: its own folder stays.
    EXPECT_EQ(FileDialogHomeDir(), programHome);
}

TEST(FileDialogPath, InitialFolderOrder) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath(S("a"));
    QDir(root).mkpath(S("rem"));
    QFile f(root + S("/a/file.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString home = root + S("/");
    EXPECT_EQ(ResolveInitialDir(root + S("/a/file.txt"), root + S("/rem"), QString(), home), root + S("/a/"));
    EXPECT_EQ(ResolveInitialDir(S("file.txt"), root + S("/rem"), QString(), home), root + S("/rem/"));
    // A remembered folder that was deleted is skipped; the default folder's parent serves.
    EXPECT_EQ(ResolveInitialDir(QString(), root + S("/gone"), root + S("/a/missing"), home), root + S("/a/"));
    EXPECT_EQ(ResolveInitialDir(QString(), QString(), root + S("/x/y"), home), home);
    EXPECT_EQ(ResolveInitialDir(QString(), QString(), QString(), S("/no/such/")), FallbackRootDir());
}

TEST(FileDialogPath, ExecuteRemembersOnlyOnOk) {
    TOvScriptedPrompt prompt;
    QTemporaryDir tmp;
    TOvPersistencia p(S("TFormDlg"));
    TOvFileDialog d;
    d.Filter = S("Todos los ficheros (*.*)|*.*");
    prompt.AnswerFile(tmp.path() + S("/sub/chosen.zandor"));
    EXPECT_TRUE(ExecuteFileDialog(&d, &p, QString(), tmp.path()));
    EXPECT_EQ(ReadFormLastFileDir(&p), tmp.path() + S("/sub"));
    ASSERT_EQ(prompt.FileDialogs.size(), 1);
    EXPECT_EQ(prompt.FileDialogs[0].InitialDir, tmp.path() + S("/"));

    prompt.AnswerFileCancel();
    TOvFileDialog d2;
    EXPECT_FALSE(ExecuteFileDialog(&d2, &p, S("/elsewhere/f.txt"), QString()));
    EXPECT_EQ(ReadFormLastFileDir(&p), tmp.path() + S("/sub"));

    // A plain widget gets a store named after its class.
    QWidget w;
    prompt.AnswerFile(tmp.path() + S("/w.txt"));
    TOvFileDialog d3;
    EXPECT_TRUE(ExecuteFileDialog(&d3, &w));
    EXPECT_EQ(ReadFormLastFileDir(std::make_unique<TOvPersistencia>(S("QWidget")).get()), tmp.path());

    // A bare file name has no folder to remember.
    RememberFileDialogPath(&p, S("solo.txt"));
    EXPECT_EQ(ReadFormLastFileDir(&p), tmp.path() + S("/sub"));
}

TEST(Persistencia, UnreadableStoredPositionTakesTheDefaultPlace) {
    TOvPersistencia p(S("TBadPosForm"));
    p.SaveDataString(S("_FormLeft"), S("12a"));
    p.SaveDataString(S("_FormTop"), S("x"));
    p.SaveDataInteger(S("_FormClientW"), 300);
    p.SaveDataInteger(S("_FormClientH"), 200);
    QWidget w;
    RestoreFormBounds(&p, &w);
    QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    const QRect r = s->availableGeometry();
    EXPECT_EQ(w.pos(), QPoint(r.left() + 40, r.top() + 40));
}

#if defined(Q_OS_UNIX)
// A window's bounds, saved as it closes, are not worth a word when they cannot be stored: the window
// closes as always, nothing is asked or shown, and the store stays as it was.
TEST(Persistencia, BoundsThatCannotBeStoredAsAWindowClosesStaySilent) {
    TOvScriptedPrompt prompt;
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, S("Ovelta Software"), S("test_forms"))
            .fileName();
    ASSERT_TRUE(TOvPersistencia(S("TFormOtra")).SaveDataString(S("Opcion"), S("valor")));
    const std::vector<zmtest::TWriteFault> faults = zmtest::AllWriteFaults();
    int shift = 0;
    for (const zmtest::TWriteFault& fault : faults) {
        SCOPED_TRACE(fault.Name);
        TFormBaseEdit f;
        f.show();
        f.move(60 + 10 * ++shift, 60);
        const QByteArray older = zmtest::readAll(file);
        {
            zmtest::ScopedWriteFault stop(fault);
            f.SetModalResult(mrCancel);
            EXPECT_TRUE(stop.Targets.contains(file));
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(zmtest::readAll(file), older);
        EXPECT_TRUE(prompt.Messages.isEmpty());
        EXPECT_TRUE(prompt.Dialogs.isEmpty());
    }
}
#endif
