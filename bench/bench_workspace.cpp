// The program's windows, measured against anchors of the same run:
//  1. Building the main window's tree rows (reloading groups and entries, then the rows) for a vault
//     of 10,000 entries in 500 groups, against LoadClaves alone on the same vault. Target: <= 2x.
//  2. Start-up to the vault start form shown (the GUI application and the program's own start-up:
//     application object, icon, splash, language, help; then the form built and on screen), against
//     the start-up of a bare Qt window: both are this program started again in a child mode, timed
//     from the start until the window is on screen. Target: <= 2x.
//  3. The main window over a realistic vault (bench_common.h) of each size given (10,000 and 100,000
//     entries by default):
//     - an edit through the window's command (the vault's save and the window's refresh, until the
//       window has processed its events), against one plain save of the same vault. Goal: <= 1.5x.
//       The physical anchor of that save is printed too.
//     - collapsing and expanding a group of the tree (what the window does for a click on its
//       marker), with the number of statements the vault's connection ran meanwhile (goal: none),
//       against SQLite alone (its C API on the same connection) reading the rows the tree shows:
//       the groups' and the entries' columns of the tree. Goal: <= 0.25x.
//     - the peak resident memory of a fresh process that opens the vault, shows the main window and
//       makes one edit, against the size of the vault file. Goal: <= 2x (at 100,000 entries; at
//       small sizes the GUI libraries alone outweigh the file).
//     - a session's first three edits through the key-entry editor itself, each in a fresh process
//       on a fresh copy of the vault (cold memory, as an administrator meets it): the time from
//       Aceptar until the window has processed its events, against a plain save of the same vault
//       timed afterwards in the same process. Goal: the first edit <= 1.5x.
// Run by hand (a display is needed for the second figure; offscreen works too):
//     ./bench_workspace [rounds] [entries...]
// Helpers for timing the real program (../shared/tools/gui-timing) beside a plain save:
//     ./bench_workspace --make-vault FILE ENTRIES    a realistic vault under "bench-password"
//     ./bench_workspace --plain-saves FILE ROUNDS    opens it and prints each plain save in ms
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QFileInfo>
#include <sqlite3.h>

#include "appsvc/uapptaskbar.h"
#include "base/uilang.h"
#include "bench_common.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt_script.h"
#include "vault/udatabase.h"
#include "workspace/uapplock.h"
#include "workspace/uclaveedit.h"
#include "workspace/uhelp.h"
#include "workspace/umain.h"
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
    browser.ExpandAll(err); // every group expanded: every row is built
    std::vector<double> load, rows;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        TClaveList claves;
        t.start();
        Vault.LoadClaves(claves, err);
        load.push_back(ms(t));
        t.start();
        browser.Refresh(err);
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

// The password the timing scenarios of the real program type (../shared/tools/gui-timing).
const QString kWindowPw = QStringLiteral("bench-password");

// Counts the statements a connection starts while it lives.
struct TStatementCount {
    explicit TStatementCount(sqlite3* db) : Db(db) { sqlite3_trace_v2(Db, SQLITE_TRACE_STMT, &on, this); }
    ~TStatementCount() { sqlite3_trace_v2(Db, 0, nullptr, nullptr); }
    static int on(unsigned, void* self, void*, void*) {
        ++static_cast<TStatementCount*>(self)->Count;
        return 0;
    }
    sqlite3* Db;
    int Count = 0;
};

// SQLite alone reading what the tree shows: every group's identifier, parent and title, and every
// entry's identifier, group, title, user and expiry, in the tree's order. Milliseconds.
double sqliteTreeRowsMs(sqlite3* db) {
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    for (const char* sql : {"SELECT id, titulo, id_padre FROM grupos ORDER BY titulo COLLATE NOCASE, id",
                            "SELECT id, grupo_id, titulo, usuario, fecha_caducidad FROM claves "
                            "ORDER BY grupo_id, titulo COLLATE NOCASE, id"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sink += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 1 : 0);
        sqlite3_finalize(st);
    }
    return sink >= 0 ? bench::Ms(t) : -1;
}

// The window's edit command on the entry of the given row: the editor (scripted) changes the notes
// and saves.
void editRow(TFormMain& m, int row, int round) {
    m.Commands().EditClave = [round](TClaveRec& r, bool, const TSaveClaveFn& save) {
        r.Notas = QStringLiteral("Editada en la vuelta %1").arg(round);
        QString e;
        return save(r, e);
    };
    m.SelectRow(row);
    m.btnEditClick();
    QCoreApplication::processEvents();
}

int firstEntryRow(const TMainBrowser& b) {
    for (int r = 0; r < b.RowCount(); ++r)
        if (b.Item(r).Kind == bkClave) return r;
    return -1;
}

// Child: opens the vault, shows the main window, edits one entry and prints its peak memory in KiB.
int childMemory(const QString& path) {
    QString err;
    TOvScriptedPrompt prompt;
    if (!Vault.OpenVault(path, kWindowPw, err)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(err));
        return 1;
    }
    {
        TFormMain m;
        showAndWait(m);
        editRow(m, firstEntryRow(m.Browser()), 0);
        std::printf("peak %ld\n", bench::ProcStatusKiB("VmHWM:"));
        std::fflush(stdout);
    }
    Vault.CloseVault();
    return 0;
}

// Child: opens the vault, shows the main window and edits three entries one after another through
// the key-entry editor (a letter added to the title, then Aceptar), as an administrator starting a
// session; then times plain saves of the same vault. Prints "edits <ms> <ms> <ms> save <ms> window
// <ms>": each edit, the median of the saves, and of the first edit the part after the editor's
// save (its close and the window's refresh).
int childFirstEdits(const QString& path) {
    QString err;
    TOvScriptedPrompt prompt;
    if (!Vault.OpenVault(path, kWindowPw, err)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(err));
        return 1;
    }
    std::vector<double> edits, saves;
    double firstWindowPart = -1;
    {
        TFormMain m;
        showAndWait(m);
        int row = firstEntryRow(m.Browser());
        for (int e = 0; e < 3 && row >= 0; ++e) {
            QElapsedTimer accepted; // from Aceptar until the window is idle again
            double saved = 0;       // when Aceptar's save had returned
            prompt.AnswerDialog([&accepted, &saved](QDialog* d) {
                auto* f = qobject_cast<TFormClaveEdit*>(d);
                if (!f) return int(mrCancel);
                f->edtTitulo->setText(f->edtTitulo->text() + QLatin1Char('x'));
                QCoreApplication::processEvents();
                accepted.start();
                f->btAceptar->click();
                saved = bench::Ms(accepted);
                return -1;
            });
            m.SelectRow(row);
            m.btnEditClick();
            QCoreApplication::processEvents();
            edits.push_back(accepted.isValid() ? bench::Ms(accepted) : -1);
            if (e == 0) firstWindowPart = edits.back() - saved;
            // The edited entry stays selected; the next row is another entry.
            row = std::min(m.Browser().SelectedRow() + 1, m.Browser().RowCount() - 1);
        }
        for (int r = 0; r < 3; ++r) {
            QElapsedTimer t;
            t.start();
            if (!Vault.SaveVault(err)) std::fprintf(stderr, "save: %s\n", qPrintable(err));
            saves.push_back(bench::Ms(t));
        }
        if (prompt.Unanswered > 0 || !prompt.Messages.isEmpty()) std::fprintf(stderr, "unexpected prompt\n");
    }
    Vault.CloseVault();
    if (edits.size() != 3) return 1;
    std::printf("edits %.2f %.2f %.2f save %.2f window %.2f\n", edits[0], edits[1], edits[2],
                bench::Median(saves), firstWindowPart);
    std::fflush(stdout);
    return 0;
}

// The first three edits of a session through the editor, each round in a fresh process on a fresh
// copy of the vault, against the plain save each process timed.
void benchFirstEdits(const QString& path, int rounds) {
    bench::TPaired first;
    std::vector<double> second, third, window;
    const QString copy = path + QStringLiteral(".edit");
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(copy);
        if (!QFile::copy(path, copy)) return;
        QByteArray out;
        if (bench::TimeProcess(QCoreApplication::applicationFilePath(),
                               {QStringLiteral("--child-first-edits"), copy}, {}, &out) < 0)
            return;
        const QList<QByteArray> f = out.trimmed().split(' ');
        if (f.size() != 8 || f[0] != "edits" || f[4] != "save" || f[6] != "window") {
            std::fprintf(stderr, "first edits: %s\n", out.constData());
            return;
        }
        first.Add(f[1].toDouble(), f[5].toDouble());
        second.push_back(f[2].toDouble());
        third.push_back(f[3].toDouble());
        window.push_back(f[7].toDouble());
    }
    QFile::remove(copy);
    first.Print("first edit with the editor / a save", 1.5);
    std::printf("  %-34s %9.2f ms, third %.2f ms\n", "second edit", bench::Median(second),
                bench::Median(third));
    std::printf("  %-34s %9.2f ms\n", "first edit after the editor's save", bench::Median(window));
}

void benchWindow(int entries, int rounds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.zandordb"));
    QString err;
    if (!Vault.CreateVault(path, kWindowPw, {}, err) || !bench::FillRealistic(Vault, entries, err)) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(err));
        return;
    }
    Vault.CloseVault();
    const double fileMb = double(QFileInfo(path).size()) / 1e6;

    // Memory, in a process of its own.
    QByteArray out;
    bench::TimeProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-memory"), path}, {},
                       &out);
    const double peakMb = out.startsWith("peak ") ? out.mid(5).trimmed().toDouble() * 1024 / 1e6 : -1;

    TOvScriptedPrompt prompt;
    if (!Vault.OpenVault(path, kWindowPw, err)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(err));
        return;
    }
    bench::TPaired edit, editPhysical, toggle;
    int statements = 0;
    {
        TFormMain m;
        showAndWait(m);
        const bench::TAnchor anchor;
        const QByteArray image = Vault.Conn().serialize();
        const int row = firstEntryRow(m.Browser());
        const int groupRow = m.Browser().FindRow(bkGrupo, m.Browser().Item(row).GrupoId);
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            if (!Vault.SaveVault(err)) std::fprintf(stderr, "save: %s\n", qPrintable(err));
            const double save = bench::Ms(t);
            t.restart();
            editRow(m, row, r + 1);
            const double ms = bench::Ms(t);
            edit.Add(ms, save);
            editPhysical.Add(ms, anchor.Save(image, dir.filePath(QStringLiteral("anchor.bin"))));

            const double rowsMs = sqliteTreeRowsMs(Vault.Conn().handle());
            TStatementCount count(Vault.Conn().handle());
            t.restart();
            m.ToggleGrupoAtRow(groupRow);
            QCoreApplication::processEvents();
            const double collapse = bench::Ms(t);
            t.restart();
            m.ToggleGrupoAtRow(groupRow);
            QCoreApplication::processEvents();
            const double expand = bench::Ms(t);
            statements += count.Count;
            toggle.Add(std::max(collapse, expand), rowsMs);
        }
        if (!prompt.Messages.isEmpty())
            std::fprintf(stderr, "message: %s\n", qPrintable(prompt.Messages.first().Message));
    }
    Vault.CloseVault();
    std::printf("main window over %d entries (vault file %.1f MB):\n", entries, fileMb);
    edit.Print("edit (save + refresh) / a save", 1.5);
    editPhysical.Print("edit / physical save anchor", 0);
    toggle.Print("collapse or expand / SQLite rows", 0);
    const double toggleRatio = bench::Median(toggle.Ratio);
    std::printf("  collapse or expand / SQLite rows: ratio %.2f (goal <= 0.25) %s\n", toggleRatio,
                toggleRatio <= 0.25 ? "ok" : "OVER");
    std::printf("  vault statements while collapsing and expanding: %d (goal 0) %s\n", statements,
                statements == 0 ? "ok" : "OVER");
    const double memRatio = peakMb / fileMb;
    std::printf("  peak memory open + one edit %.1f MB / file %.1f MB = %.2f (goal <= 2.0 at 100,000) %s\n",
                peakMb, fileMb, memRatio, memRatio <= 2.0 ? "ok" : "OVER");
    benchFirstEdits(path, rounds);
}

int makeVault(const QString& path, int entries) {
    QString err;
    if (!Vault.CreateVault(path, kWindowPw, {}, err) || !bench::FillRealistic(Vault, entries, err)) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(err));
        return 1;
    }
    Vault.CloseVault();
    return 0;
}

int plainSaves(const QString& path, int rounds) {
    QString err;
    if (!Vault.OpenVault(path, kWindowPw, err)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(err));
        return 1;
    }
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!Vault.SaveVault(err)) {
            std::fprintf(stderr, "save: %s\n", qPrintable(err));
            return 1;
        }
        std::printf("save %.2f\n", bench::Ms(t));
    }
    Vault.CloseVault();
    return 0;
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
    QTemporaryDir settings;
    bench::UseThrowawaySettings(settings.path());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager Bench"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--child-bare")) return childBare();
    if (mode == QLatin1String("--child-start")) return childStartForm();
    if (mode == QLatin1String("--child-memory") && argc > 2)
        return childMemory(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("--child-first-edits") && argc > 2)
        return childFirstEdits(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("--make-vault") && argc > 3)
        return makeVault(QString::fromLocal8Bit(argv[2]), std::max(1, atoi(argv[3])));
    if (mode == QLatin1String("--plain-saves") && argc > 3)
        return plainSaves(QString::fromLocal8Bit(argv[2]), std::max(1, atoi(argv[3])));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty()) sizes = {10000, 100000};
    benchRows(rounds);
    for (int n : sizes)
        benchWindow(n, rounds);
    benchStartup(rounds);
    return 0;
}
