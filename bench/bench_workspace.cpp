// The program's windows, measured against anchors of the same run:
//  1. Building the main window's tree rows (reloading groups and entries, then the rows) for a vault
//     of 10,000 entries in 500 groups, against LoadClaves alone on the same vault. Target: <= 2x.
//  2. Start-up to the vault start form shown (the GUI application and the program's own start-up:
//     application object, icon, splash, language, help; then the form built and on screen), against
//     the start-up of a bare Qt window: both are this program started again in a child mode, timed
//     from the start until the window is on screen. Target: <= 2x.
// Run by hand (a display is needed for the second figure; offscreen works too):
//     ./bench_workspace [rounds]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "appsvc/uapptaskbar.h"
#include "base/uilang.h"
#include "forms/uilang_forms.h"
#include "vault/udatabase.h"
#include "workspace/uapplock.h"
#include "workspace/uhelp.h"
#include "workspace/umain_browser.h"
#include "workspace/usplash.h"
#include "workspace/uzandormanager.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Shows a window and returns once the platform has put it on screen.
void showAndWait(QWidget& w) {
    w.show();
    QElapsedTimer limit;
    limit.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// 500 groups (50 under the root, 450 one level below) and 10,000 entries spread over them.
bool fillVault(qint64& root, QString& err) {
    if (!Vault.EnsureRootGrupo(root, err)) return false;
    TVaultBulkScope bulk(Vault);
    std::vector<qint64> groups;
    for (int g = 0; g < 500; ++g) {
        TGrupoRec gr = NewGrupoRec();
        gr.Titulo = QStringLiteral("Grupo %1").arg(g, 3, 10, QLatin1Char('0'));
        gr.IdPadre = g < 50 ? root : groups[size_t(g % 50)];
        if (!Vault.InsertGrupo(gr, err)) return false;
        groups.push_back(gr.Id);
    }
    for (int i = 0; i < 10000; ++i) {
        TClaveRec r = NewClaveRec();
        r.GrupoId = groups[size_t(i) % groups.size()];
        r.Titulo = QStringLiteral("Entrada %1").arg(i);
        r.Usuario = QStringLiteral("usuario%1@ejemplo.es").arg(i);
        r.Clave = QStringLiteral("S3cr3t-%1").arg(i);
        r.Notas = QString(80, QLatin1Char('n'));
        if (i % 7 == 0) r.FechaCaducidad = UtcDayToUnixMs(2020 + i % 10, 1 + i % 12, 1 + i % 28);
        if (!Vault.InsertClave(r, err)) return false;
    }
    return bulk.End(err);
}

void benchRows(int rounds) {
    QTemporaryDir dir;
    QString err;
    if (!Vault.CreateVault(dir.filePath(QStringLiteral("b.zandordb")), QStringLiteral("bench-pass"), {},
                           err)) {
        std::fprintf(stderr, "create: %s\n", qPrintable(err));
        return;
    }
    qint64 root = 0;
    if (!fillVault(root, err)) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(err));
        return;
    }
    TMainBrowser browser(Vault);
    browser.SetRootGrupoId(root);
    browser.LoadGrupos(err);
    std::vector<double> load, rows;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        TClaveList claves;
        t.start();
        Vault.LoadClaves(claves, err);
        load.push_back(ms(t));
        t.start();
        browser.ExpandAll(err);
        // What a screen shows first: the cells of the top rows.
        for (int i = 0; i < 40 && i < browser.RowCount(); ++i)
            for (int c = 0; c < bcCount; ++c)
                browser.CellText(i, c);
        rows.push_back(ms(t));
    }
    const double l = median(load), b = median(rows);
    std::printf("rows: %d rows built in %.1f ms; LoadClaves %.1f ms; ratio %.2f (target <= 2)\n",
                browser.RowCount(), b, l, l > 0 ? b / l : 0.0);
    Vault.CloseVault();
}

// The two children of the start-up figure: this same program, started again, brings its GUI up and
// writes one line once its window is on screen.
int childBare() {
    QWidget w;
    w.resize(640, 420);
    showAndWait(w);
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

int childStartForm() {
    // The program's own start-up, then what the window loop does first.
    StartZandorManager();
    HideStartupSplash();
    {
        TFormVaultStart f;
        PrepareFormTaskBar(&f);
        showAndWait(f);
        std::printf("shown\n");
        std::fflush(stdout);
    }
    FinishZandorManager();
    return 0;
}

// Starts this program in a child mode and returns the milliseconds until it reported its window.
double timeChild(const QString& mode) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {mode});
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.waitForReadyRead(10000) && p.readAll().contains("shown")) break;
        if (t.elapsed() > 20000) break;
    }
    const double elapsed = ms(t);
    p.waitForFinished(5000);
    return elapsed;
}

void benchStartup(int rounds) {
    std::vector<double> bare, start;
    timeChild(QStringLiteral("--child-bare")); // the first start pays for cold caches
    for (int r = 0; r < rounds; ++r) {
        bare.push_back(timeChild(QStringLiteral("--child-bare")));
        start.push_back(timeChild(QStringLiteral("--child-start")));
    }
    const double b = median(bare), s = median(start);
    std::printf("start-up: start form shown %.1f ms after the program started; a bare window %.1f ms; "
                "ratio %.2f (target <= 2)\n",
                s, b, b > 0 ? s / b : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager Bench"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--child-bare")) return childBare();
    if (mode == QLatin1String("--child-start")) return childStartForm();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    benchRows(rounds);
    benchStartup(rounds);
    return 0;
}
