// The main window's tree of groups and key entries, driven without a window and through the
// window's commands, on a real vault.
#include "workspace/umain_browser.h"

#include "common/failing_writes.h"
#include "vault/ucrypto.h"
#include "workspace/umain.h"
#include "workspace/umain_model.h"
#include "workspace_testutil.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDate>
#include <QFile>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace wstest;

namespace {

const QString kRaiz = QString::fromUtf8(C_ROOT_GROUP_TITLE);

// Every statement the vault's connection starts while it lives.
class StatementLog {
public:
    StatementLog() : FDb(Vault.Conn().handle()) {
        sqlite3_trace_v2(FDb, SQLITE_TRACE_STMT, &onStatement, this);
    }
    ~StatementLog() { sqlite3_trace_v2(FDb, 0, nullptr, nullptr); }
    QStringList Sql;

private:
    static int onStatement(unsigned, void* self, void* stmt, void*) {
        static_cast<StatementLog*>(self)->Sql
            << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
    sqlite3* FDb;
};

// Each row as the grid shows it: the item's identity and shape, then every cell's text, colour and
// weight.
QStringList shownRows(const QAbstractItemModel& model, const TMainBrowser& b) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const TBrowserItem& it = b.Item(r);
        QString row = QStringLiteral("%1:%2 in %3 depth %4 %5%6")
                          .arg(int(it.Kind))
                          .arg(it.Id)
                          .arg(it.GrupoId)
                          .arg(it.Depth)
                          .arg(it.Expanded ? "open" : "shut")
                          .arg(it.HasChildren ? "+" : "");
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex i = model.index(r, c);
            const QVariant fg = model.data(i, Qt::ForegroundRole), font = model.data(i, Qt::FontRole);
            row += QStringLiteral(" |%1|%2|%3")
                       .arg(model.data(i, Qt::DisplayRole).toString(),
                            fg.isValid() ? fg.value<QBrush>().color().name() : QStringLiteral("-"),
                            font.isValid() && font.value<QFont>().bold() ? QStringLiteral("b") : QString());
        }
        out << row;
    }
    return out;
}

// What a full reload shows: a new browser with the same groups expanded reads the vault again.
QStringList reloadedRows(const TMainBrowser& shown) {
    TMainBrowser fresh(Vault);
    fresh.SetRootGrupoId(shown.RootGrupoId());
    TGrupoList grupos;
    QString err;
    EXPECT_TRUE(Vault.LoadAllGrupos(grupos, err)) << s(err);
    for (const TGrupoRec& g : grupos)
        fresh.SetGrupoExpanded(g.Id, shown.IsGrupoExpanded(g.Id));
    EXPECT_TRUE(fresh.Refresh(err)) << s(err);
    TMainBrowserModel model(fresh);
    return shownRows(model, fresh);
}

// The selected item's path as the vault gives it.
QString vaultPath(const TMainBrowser& b) {
    TBrowserItem it;
    if (!b.SelectedItem(it)) return QString::fromUtf8(C_ROOT_GROUP_TITLE);
    if (it.Kind == bkGrupo) return Vault.FormatGrupoPath(it.Id);
    TClaveRec c;
    QString err;
    EXPECT_TRUE(Vault.GetClave(it.Id, c, err)) << s(err);
    return Vault.FormatGrupoPath(c.GrupoId) + QStringLiteral(" / ") + c.Titulo;
}

// Scripts the window's key-entry editor: it applies change and accepts (a refused save leaves it).
void scriptClaveEditor(TFormMain& m, std::function<void(TClaveRec&)> change) {
    m.Commands().EditClave = [change](TClaveRec& r, bool, const TSaveClaveFn& save) {
        change(r);
        QString e;
        return save(r, e);
    };
}

// What Qt's model tester reports about the grid's model while it lives.
class ModelTestFailures {
public:
    explicit ModelTestFailures(QAbstractItemModel* model) {
        FCurrent = &Messages;
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
            if (FCurrent && ctx.category && QByteArray(ctx.category) == "qt.modeltest") *FCurrent << msg;
        });
        FTester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelTestFailures() {
        FTester.reset();
        FCurrent = nullptr;
        qInstallMessageHandler(FPrevious);
    }
    QStringList Messages;

private:
    static inline QStringList* FCurrent = nullptr;
    QtMessageHandler FPrevious = nullptr;
    std::unique_ptr<QAbstractItemModelTester> FTester;
};

// Where a reload leaves the grid's view: as it stood at top, or just far enough for the selected row.
int viewTopAfterReload(QTableView* grid, int top, int row) {
    const int shown = grid->viewport()->height() / grid->rowHeight(0);
    if (row < top)
        top = row;
    else if (row > top + shown - 1)
        top = row - shown + 1;
    return std::clamp(top, 0, grid->verticalScrollBar()->maximum());
}

// Raíz: groups A, B and C, C holding C1; 30 entries in A, B and C1 ("a00".., "b00".., "c00"..).
struct TLongTree {
    qint64 Root = 0, A = 0, B = 0, C = 0, C1 = 0;
    QVector<qint64> InA, InB, InC1;
    TLongTree() {
        Root = rootId();
        A = addGrupo(Root, QStringLiteral("A"));
        B = addGrupo(Root, QStringLiteral("B"));
        C = addGrupo(Root, QStringLiteral("C"));
        C1 = addGrupo(C, QStringLiteral("C1"));
        for (int i = 0; i < 30; ++i) {
            InA << addClave(A, QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')));
            InB << addClave(B, QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')));
            InC1 << addClave(C1, QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')));
        }
    }
};

// Raíz
//   Banco      -> Sub -> Interna;  Cuenta A (expired yesterday), Cuenta B (expires today)
//   Correo     -> Gmail
//   Vacio      (no children)
//   Wifi       (key entry of the root)
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        createVault(dir);
        root = rootId();
        banco = addGrupo(root, QStringLiteral("Banco"));
        sub = addGrupo(banco, QStringLiteral("Sub"));
        correo = addGrupo(root, QStringLiteral("Correo"));
        vacio = addGrupo(root, QStringLiteral("Vacio"));
        interna = addClave(sub, QStringLiteral("Interna"));
        cuentaA = addClave(banco, QStringLiteral("Cuenta A"), QStringLiteral("ana"),
                           QDate::currentDate().addDays(-1));
        cuentaB = addClave(banco, QStringLiteral("Cuenta B"), QStringLiteral("bea"), QDate::currentDate());
        gmail = addClave(correo, QStringLiteral("Gmail"), QStringLiteral("g@example.org"));
        wifi = addClave(root, QStringLiteral("Wifi"));
        b.SetRootGrupoId(root);
        QString err;
        ASSERT_TRUE(b.LoadGrupos(err)) << s(err);
        ASSERT_TRUE(b.ExpandAll(err)) << s(err);
    }

    // "marker|title" of every row.
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < b.RowCount(); ++r)
            out << b.CellText(r, bcMarker) + QLatin1Char('|') + b.CellText(r, bcTitulo);
        return out;
    }

    QTemporaryDir dir;
    VaultCloser closer;
    TMainBrowser b{Vault};
    qint64 root = 0, banco = 0, sub = 0, correo = 0, vacio = 0;
    qint64 interna = 0, cuentaA = 0, cuentaB = 0, gmail = 0, wifi = 0;
};

} // namespace

TEST_F(BrowserTest, RowsAfterLoadShowTheWholeTreeDepthFirst) {
    EXPECT_EQ(rows(), (QStringList{
                          "[-]|" + kRaiz + "  (grupo)",
                          "[-]|    Banco  (grupo)",
                          "[-]|        Sub  (grupo)",
                          "|            Interna",
                          "|        Cuenta A",
                          "|        Cuenta B",
                          "[-]|    Correo  (grupo)",
                          "|        Gmail",
                          "  |    Vacio  (grupo)",
                          "|    Wifi",
                      }));
    // Counts of direct children, users and expiry dates.
    EXPECT_EQ(b.CellText(0, bcUsuario), QStringLiteral("4 elementos"));
    EXPECT_EQ(b.CellText(1, bcUsuario), QStringLiteral("3 elementos"));
    EXPECT_EQ(b.CellText(8, bcUsuario), QStringLiteral("0 elementos"));
    EXPECT_EQ(b.CellText(4, bcUsuario), QStringLiteral("ana"));
    EXPECT_EQ(b.CellText(5, bcCaducidad), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(b.CellText(9, bcCaducidad), QString());
    EXPECT_EQ(b.CellText(0, bcCaducidad), QString());
    EXPECT_EQ(b.Item(3).Depth, 3);
    EXPECT_EQ(b.Item(3).GrupoId, sub);
    EXPECT_EQ(b.Item(2).GrupoId, banco); // a group's parent
}

TEST_F(BrowserTest, RootReadsRaizWhateverItsStoredTitle) {
    TGrupoRec g;
    QString err;
    ASSERT_TRUE(Vault.GetGrupo(root, g, err));
    g.Titulo = QStringLiteral("Mi raíz");
    ASSERT_TRUE(Vault.UpdateGrupo(g, err)) << s(err);
    ASSERT_TRUE(b.Refresh(err));
    EXPECT_EQ(b.CellText(0, bcTitulo), kRaiz + "  (grupo)");
}

TEST_F(BrowserTest, CollapseAndExpand) {
    QString err;
    ASSERT_TRUE(b.CollapseAll(err));
    EXPECT_EQ(rows(), (QStringList{"[-]|" + kRaiz + "  (grupo)", "[+]|    Banco  (grupo)",
                                   "[+]|    Correo  (grupo)", "  |    Vacio  (grupo)", "|    Wifi"}));

    // Toggling a group with children opens just that one.
    bool changed = false;
    ASSERT_TRUE(b.ToggleAtRow(2, err, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(b.CellText(3, bcTitulo), QStringLiteral("        Gmail"));
    ASSERT_TRUE(b.ToggleAtRow(2, err, &changed));
    EXPECT_EQ(b.RowCount(), 5);

    // The root, a childless group and a key entry cannot be toggled.
    const QStringList before = rows();
    for (int row : {0, 3, 4, 99}) {
        ASSERT_TRUE(b.ToggleAtRow(row, err, &changed));
        EXPECT_EQ(rows(), before) << row;
    }

    // "Expandir" reloads the groups first: a group created since shows too.
    const qint64 nuevo = addGrupo(correo, QStringLiteral("Nuevo"));
    ASSERT_TRUE(b.LoadGrupos(err));
    ASSERT_TRUE(b.ExpandAll(err));
    EXPECT_EQ(b.RowCount(), 11);
    EXPECT_GE(b.FindRow(bkGrupo, nuevo), 0);
    EXPECT_TRUE(b.IsGrupoExpanded(nuevo));
}

TEST_F(BrowserTest, SelectionFollowsTheItemAcrossRefreshes) {
    QString err;
    b.SetSelectedRow(b.FindRow(bkClave, gmail));
    // A new entry sorts before Gmail: the same entry stays selected on its new row.
    addClave(correo, QStringLiteral("Aaa"));
    ASSERT_TRUE(b.Refresh(err));
    TBrowserItem it;
    ASSERT_TRUE(b.SelectedItem(it));
    EXPECT_EQ(it.Kind, bkClave);
    EXPECT_EQ(it.Id, gmail);
    EXPECT_EQ(b.SelectedRow(), 8);
    EXPECT_EQ(b.TargetGrupoId(), correo);

    // Once it is gone the selection stays at the same position.
    ASSERT_TRUE(Vault.DeleteClave(gmail, err)) << s(err);
    ASSERT_TRUE(b.Refresh(err));
    EXPECT_EQ(b.SelectedRow(), 8);
    ASSERT_TRUE(b.SelectedItem(it));
    EXPECT_EQ(it.Id, vacio);

    // Nothing selected: new items go to the root.
    b.SetSelectedRow(-1);
    EXPECT_EQ(b.TargetGrupoId(), root);
    EXPECT_EQ(b.SelectedPath(), kRaiz);
    b.SetSelectedRow(1);
    EXPECT_EQ(b.TargetGrupoId(), banco);
}

TEST_F(BrowserTest, StylesAndExpiry) {
    const int rowA = b.FindRow(bkClave, cuentaA), rowB = b.FindRow(bkClave, cuentaB);
    EXPECT_EQ(b.CellStyle(rowA, bcCaducidad), bcsCaducada); // yesterday
    EXPECT_EQ(b.CellStyle(rowA, bcTitulo), bcsClave);
    EXPECT_EQ(b.CellStyle(rowB, bcCaducidad), bcsClave); // the expiry day itself is still valid
    for (int c = bcMarker; c < bcCount; ++c)
        EXPECT_EQ(b.CellStyle(1, c), bcsGrupo);
    EXPECT_EQ(b.CellStyle(b.FindRow(bkClave, wifi), bcCaducidad), bcsClave);
}

TEST_F(BrowserTest, FocusRevealsAnEntryInsideCollapsedGroups) {
    QString err;
    ASSERT_TRUE(b.CollapseAll(err));
    ASSERT_TRUE(b.FocusClave(interna, err)) << s(err);
    TBrowserItem it;
    ASSERT_TRUE(b.SelectedItem(it));
    EXPECT_EQ(it.Id, interna);
    EXPECT_TRUE(b.IsGrupoExpanded(banco));
    EXPECT_TRUE(b.IsGrupoExpanded(sub));
    EXPECT_FALSE(b.IsGrupoExpanded(correo));
    EXPECT_EQ(b.SelectedPath(), kRaiz + " / Banco / Sub / Interna");
    EXPECT_EQ(b.PathLabelText(), "Árbol: " + kRaiz + " / Banco / Sub / Interna");

    // A group shows its own content.
    ASSERT_TRUE(b.CollapseAll(err));
    ASSERT_TRUE(b.FocusGrupo(sub, err));
    ASSERT_TRUE(b.SelectedItem(it));
    EXPECT_EQ(it.Kind, bkGrupo);
    EXPECT_EQ(it.Id, sub);
    EXPECT_GE(b.FindRow(bkClave, interna), 0);
    EXPECT_EQ(b.SelectedPath(), kRaiz + " / Banco / Sub");

    // An entry that cannot be read reports the vault's message and changes nothing.
    const int rowsBefore = b.RowCount();
    EXPECT_FALSE(b.FocusClave(987654, err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(b.RowCount(), rowsBefore);
}

TEST_F(BrowserTest, FailedReloadKeepsTheRows) {
    const QStringList before = rows();
    Vault.CloseVault();
    QString err;
    EXPECT_FALSE(b.Refresh(err));
    EXPECT_EQ(err, QStringLiteral("No hay base de datos abierta."));
    EXPECT_EQ(rows(), before);

    TMainBrowser noRoot(Vault);
    EXPECT_FALSE(noRoot.CollapseAll(err));
}

TEST(BrowserShape, ParentCycleAndDeepChainsCannotHangTheRebuild) {
    // Parent links written by another program: a cycle that is not reachable from the root, and
    // a chain deeper than the vault would ever make.
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    const qint64 root = rootId();
    QString err;
    ASSERT_TRUE(Vault.RunOp(err, [&](QString&) {
        qint64 parent = root;
        for (int i = 0; i < 300; ++i) {
            const qint64 id = 1000 + i;
            Vault.Conn().exec(QStringLiteral("INSERT INTO grupos (id, titulo, id_padre, created_at) "
                                             "VALUES (%1, 'n%2', %3, 0)")
                                  .arg(id)
                                  .arg(i)
                                  .arg(parent));
            parent = id;
        }
        Vault.Conn().exec(QStringLiteral("INSERT INTO grupos (id, titulo, id_padre, created_at) VALUES "
                                         "(90001, 'x', 90002, 0), (90002, 'y', 90001, 0)"));
        return true;
    })) << s(err);
    TMainBrowser b(Vault);
    b.SetRootGrupoId(root);
    ASSERT_TRUE(b.LoadGrupos(err));
    ASSERT_TRUE(b.ExpandAll(err)) << s(err);
    EXPECT_EQ(b.RowCount(), 301);
    EXPECT_EQ(b.Item(300).Depth, 300);
    EXPECT_EQ(b.FindRow(bkGrupo, 90001), -1);
    ASSERT_TRUE(b.FocusGrupo(90001, err)); // the walk up stops at the cycle
}

TEST_F(BrowserTest, ExpandingCollapsingAndRevealingReadNothingFromTheVault) {
    QString err;
    StatementLog log;
    const QStringList all = rows();
    ASSERT_TRUE(b.CollapseAll(err)) << s(err);
    ASSERT_TRUE(b.ToggleAtRow(1, err)) << s(err); // Banco
    EXPECT_EQ(b.RowCount(), 8);
    ASSERT_TRUE(b.FocusClave(gmail, err)) << s(err);
    EXPECT_EQ(b.SelectedPath(), kRaiz + " / Correo / Gmail");
    ASSERT_TRUE(b.FocusGrupo(sub, err)) << s(err);
    EXPECT_EQ(b.SelectedPath(), kRaiz + " / Banco / Sub");
    ASSERT_TRUE(b.ExpandAll(err)) << s(err);
    EXPECT_EQ(rows(), all);
    EXPECT_EQ(log.Sql, QStringList());

    // With the vault gone the rows still build from what was loaded.
    Vault.CloseVault();
    ASSERT_TRUE(b.CollapseAll(err)) << s(err);
    EXPECT_EQ(b.RowCount(), 5);
}

// After a change to key entries of some groups, only those groups' entries are read again, and the
// rows and selection are what a full reload gives: an entry renamed (it moves within its group),
// one moved to another group, one added and one deleted.
TEST_F(BrowserTest, RefreshingSomeGroupsReadsOnlyTheirEntries) {
    QString err;
    ASSERT_TRUE(b.FocusClave(gmail, err)) << s(err);
    ASSERT_TRUE(Vault.RunOp(err, [&](QString&) {
        Vault.Conn().exec(
            QStringLiteral("UPDATE claves SET titulo = 'AAA primera' WHERE id = %1").arg(cuentaB));
        Vault.Conn().exec(
            QStringLiteral("UPDATE claves SET grupo_id = %1 WHERE id = %2").arg(banco).arg(gmail));
        Vault.Conn().exec(QStringLiteral("DELETE FROM claves WHERE id = %1").arg(cuentaA));
        Vault.Conn().exec(
            QStringLiteral("INSERT INTO claves (grupo_id, titulo, usuario, created_at, updated_at) "
                           "VALUES (%1, 'Nueva', 'n', 0, 0)")
                .arg(correo));
        return true;
    })) << s(err);
    {
        StatementLog log;
        ASSERT_TRUE(b.RefreshClaves({banco, correo}, err)) << s(err);
        ASSERT_EQ(log.Sql.size(), 2) << s(log.Sql.join('\n'));
        for (const QString& sql : log.Sql)
            EXPECT_TRUE(sql.contains(QStringLiteral("WHERE grupo_id="))) << s(sql);
    }
    TMainBrowserModel model(b);
    EXPECT_EQ(shownRows(model, b), reloadedRows(b));
    TClaveRowList all;
    ASSERT_TRUE(Vault.LoadClaveRows(all, err)) << s(err);
    ASSERT_EQ(b.Claves().size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(b.Claves()[i].Id, all[i].Id) << i;
    // The moved entry stays selected, now under its new group.
    EXPECT_EQ(b.SelectedPath(), kRaiz + " / Banco / Gmail");
}

// After entries of some groups changed, only those groups' rows change, and the hook hears of
// every change: a list of the rows kept alongside and told so ends up as the rows themselves, and
// as what a full reload shows. An entry edited in place changes its row alone; a block whose order
// changed goes and comes; only rows built before an expansion changed elsewhere make a reset.
TEST_F(BrowserTest, RefreshingSomeGroupsChangesOnlyTheirRows) {
    QString err;
    TMainBrowserModel model(b);
    QStringList mirror = shownRows(model, b), told;
    TBrowserRowsHook hook;
    hook.AboutToRemove = [&](int first, int last) {
        told << QStringLiteral("-%1..%2").arg(first).arg(last);
        mirror.erase(mirror.begin() + first, mirror.begin() + last + 1);
    };
    hook.AboutToInsert = [&](int first, int last) { told << QStringLiteral("+%1..%2").arg(first).arg(last); };
    hook.Inserted = [&] {
        const QString range = told.last().mid(1);
        const QStringList now = shownRows(model, b);
        for (int r = range.section("..", 0, 0).toInt(); r <= range.section("..", 1, 1).toInt(); ++r)
            mirror.insert(r, now.at(r));
    };
    hook.Changed = [&](int first, int last) {
        told << QStringLiteral("~%1..%2").arg(first).arg(last);
        const QStringList now = shownRows(model, b);
        for (int r = first; r <= last; ++r)
            mirror[r] = now.at(r);
    };
    hook.AboutToReset = [&] { told << QStringLiteral("reset"); };
    hook.Reset = [&] { mirror = shownRows(model, b); };
    const auto sql = [&](const QString& statement) {
        ASSERT_TRUE(Vault.RunOp(err, [&](QString&) {
            Vault.Conn().exec(statement);
            return true;
        })) << s(err);
    };
    qint64 nueva = 0;
    ASSERT_TRUE(b.FocusClave(gmail, err)) << s(err);
    struct Step {
        const char* name;
        std::function<void()> change;
        QList<qint64> grupos;
        QStringList told;
    } steps[] = {
        // Rows: Raíz, Banco, Sub, Interna, Cuenta A, Cuenta B, Correo, Gmail, Vacio, Wifi.
        {"an entry edited in place",
         [&] { sql(QStringLiteral("UPDATE claves SET usuario = 'otra' WHERE id = %1").arg(cuentaA)); },
         {banco},
         {"~4..4"}},
        {"an entry renamed to the top of its group",
         [&] { sql(QStringLiteral("UPDATE claves SET titulo = 'AAA' WHERE id = %1").arg(cuentaB)); },
         {banco},
         {"-4..5", "+4..5"}},
        // Rows: Raíz, Banco, Sub, Interna, AAA, Cuenta A, Correo, Gmail, Vacio, Wifi.
        {"an entry moved to another group",
         [&] { sql(QStringLiteral("UPDATE claves SET grupo_id = %1 WHERE id = %2").arg(banco).arg(gmail)); },
         {correo, banco},
         {"-7..7", "~6..6", "+6..6", "~1..1"}},
        // Rows: Raíz, Banco, Sub (collapsed), AAA, Cuenta A, Gmail, Correo, Vacio, Wifi.
        {"a new entry in a collapsed group, which opens",
         [&] {
             ASSERT_TRUE(b.ToggleAtRow(b.FindRow(bkGrupo, sub), err)) << s(err);
             mirror = shownRows(model, b);
             nueva = addClave(sub, QStringLiteral("Nueva"));
             b.SetGrupoExpanded(sub, true);
         },
         {sub},
         {"+3..4", "~2..2"}},
        // Rows: Raíz, Banco, Sub, Interna, Nueva, AAA, Cuenta A, Gmail, Correo, Vacio, Wifi.
        {"an entry deleted",
         [&] { ASSERT_TRUE(Vault.DeleteClave(cuentaA, err)) << s(err); },
         {banco},
         {"-6..6", "~1..1"}},
        // Rows: Raíz, Banco, Sub, Interna, Nueva, AAA, Gmail, Correo, Vacio, Wifi.
        {"an entry that left a group not read again",
         [&] { sql(QStringLiteral("UPDATE claves SET grupo_id = %1 WHERE id = %2").arg(vacio).arg(wifi)); },
         {vacio},
         {"-9..9", "+9..9", "~8..8", "~0..0"}},
        {"an expansion changed elsewhere since the rows were built",
         [&] {
             sql(QStringLiteral("UPDATE claves SET usuario = 'x' WHERE id = %1").arg(nueva));
             b.SetGrupoExpanded(correo, false);
             b.SetGrupoExpanded(vacio, false);
         },
         {sub},
         {"reset"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        told.clear();
        ASSERT_TRUE(b.RefreshClaves(step.grupos, err, &hook)) << s(err);
        EXPECT_EQ(told, step.told);
        EXPECT_EQ(mirror, shownRows(model, b));
        EXPECT_EQ(shownRows(model, b), reloadedRows(b));
        EXPECT_EQ(b.SelectedPath(), vaultPath(b));
    }
    // The entries in memory are what the vault gives, in its order.
    TClaveRowList all;
    ASSERT_TRUE(Vault.LoadClaveRows(all, err)) << s(err);
    ASSERT_EQ(b.Claves().size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(b.Claves()[i].Id, all[i].Id) << i;
        EXPECT_EQ(b.Claves()[i].Usuario, all[i].Usuario) << i;
    }
}

// Each command of the window, then the rows it shows against a full reload of the vault.
TEST(BrowserCommands, AfterEveryCommandTheWindowShowsWhatAFullReloadShows) {
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    const qint64 root = rootId();
    const qint64 banco = addGrupo(root, S("Banco"));
    const qint64 sub = addGrupo(banco, S("sub"));
    const qint64 correo = addGrupo(root, S("Correo"));
    const qint64 vacio = addGrupo(root, S("Vacío"));
    const qint64 cuenta = addClave(banco, S("Cuenta"), S("ana"), QDate::currentDate().addDays(-1));
    addClave(banco, S("cuenta"), S("bea"), QDate::currentDate());
    addClave(sub, S("Interna"));
    const qint64 gmail = addClave(correo, S("Gmail"), S("g@example.org"));
    const qint64 wifi = addClave(root, S("Wifi"));

    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    const auto select = [&](TBrowserKind kind, qint64 id) {
        const int row = m.Browser().FindRow(kind, id);
        ASSERT_GE(row, 0) << id;
        m.SelectRow(row);
    };
    const auto editClave = [&](std::function<void(TClaveRec&)> change) { scriptClaveEditor(m, change); };
    const auto editGrupo = [&](std::function<void(TGrupoRec&)> change) {
        m.Commands().EditGrupo = [change](TGrupoRec& r, bool, const TSaveGrupoFn& save) {
            change(r);
            QString e;
            return save(r, e);
        };
    };
    struct Step {
        const char* name;
        bool readsVault;
        std::function<void()> run;
    } steps[] = {
        {"new entry in a collapsed group", true,
         [&] {
             m.ToggleGrupoAtRow(m.Browser().FindRow(bkGrupo, correo));
             select(bkGrupo, correo);
             editClave([](TClaveRec& r) {
                 r.Titulo = S("Aaa nueva");
                 r.FechaCaducidad = UtcDayToUnixMs(2001, 1, 1);
             });
             m.btnAddClick();
         }},
        {"edit an entry's title and expiry", true,
         [&] {
             select(bkClave, gmail);
             editClave([](TClaveRec& r) {
                 r.Titulo = S("zz Gmail");
                 r.FechaCaducidad = 0;
             });
             m.btnEditClick();
         }},
        {"duplicate", true,
         [&] {
             select(bkClave, cuenta);
             editClave([](TClaveRec&) {});
             m.miDuplicarClick();
         }},
        {"new group", true,
         [&] {
             select(bkGrupo, sub);
             editGrupo([](TGrupoRec& g) { g.Titulo = S("Hoja"); });
             m.btnAddGrupoClick();
         }},
        {"move a group", true,
         [&] {
             select(bkGrupo, sub);
             editGrupo([&](TGrupoRec& g) { g.IdPadre = vacio; });
             m.btnEditClick();
         }},
        {"move an entry", true,
         [&] {
             select(bkClave, wifi);
             editClave([&](TClaveRec& r) { r.GrupoId = correo; });
             m.btnEditClick();
         }},
        {"delete an entry", true,
         [&] {
             select(bkClave, cuenta);
             prompt.AnswerDialog(int(mrOk));
             m.btnDelClick();
         }},
        {"collapse a group", false, [&] { m.ToggleGrupoAtRow(m.Browser().FindRow(bkGrupo, vacio)); }},
        {"expand it again", false, [&] { m.ToggleGrupoAtRow(m.Browser().FindRow(bkGrupo, vacio)); }},
        {"collapse all", false, [&] { m.CollapseAllGrupos(); }},
        {"search jump to an entry", false, [&] { m.FocusClaveInBrowser(gmail); }},
        {"search jump to a group", false, [&] { m.FocusGrupoInBrowser(sub); }},
        {"expand all", false, [&] { m.ExpandAllGrupos(); }},
        {"delete a group", true,
         [&] {
             select(bkGrupo, banco);
             prompt.AnswerDialog(int(mrOk));
             m.btnDelClick();
         }},
        {"the Expandir button", true, [&] { m.btnExpandAllClick(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        StatementLog log;
        step.run();
        EXPECT_EQ(log.Sql.isEmpty(), !step.readsVault) << s(log.Sql.join(QStringLiteral("\n")));
        EXPECT_EQ(shownRows(*m.grid->model(), m.Browser()), reloadedRows(m.Browser()));
        EXPECT_EQ(m.grid->currentIndex().row(), m.Browser().SelectedRow());
        EXPECT_EQ(m.Browser().SelectedPath(), vaultPath(m.Browser()));
        EXPECT_EQ(m.lblPath->text(), m.Browser().PathLabelText());
    }
    EXPECT_EQ(prompt.Unanswered, 0);
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
}

// While writes fail, the window keeps showing what the vault holds: a group deletion whose write
// failed stays done, a later failed edit takes back only itself, and the next successful save writes
// the deletion the administrator saw.
TEST(BrowserCommands, WhileWritesFailTheWindowShowsWhatTheVaultHolds) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString path = createVault(dir);
    const qint64 root = rootId();
    const qint64 banco = addGrupo(root, S("Banco"));
    addClave(addGrupo(banco, S("sub")), S("Interna"));
    addClave(banco, S("Cuenta"));
    const qint64 correo = addGrupo(root, S("Correo"));
    const qint64 gmail = addClave(correo, S("Gmail"));

    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    const auto select = [&](TBrowserKind kind, qint64 id) {
        const int row = m.Browser().FindRow(kind, id);
        ASSERT_GE(row, 0) << id;
        m.SelectRow(row);
    };
    const auto showsTheVault = [&] {
        EXPECT_EQ(shownRows(*m.grid->model(), m.Browser()), reloadedRows(m.Browser()));
        EXPECT_EQ(m.Browser().SelectedPath(), vaultPath(m.Browser()));
    };
    // A refused save: the administrator leaves the editor.
    scriptClaveEditor(m, [](TClaveRec& r) { r.Titulo += S(" editada"); });

    zmtest::FailWrites(true);
    select(bkGrupo, banco);
    prompt.AnswerDialog(int(mrOk));
    prompt.AnswerMessage(mrOk);
    m.btnDelClick();
    EXPECT_LT(m.Browser().FindRow(bkGrupo, banco), 0);
    showsTheVault();

    select(bkClave, gmail);
    m.btnEditClick();
    EXPECT_LT(m.Browser().FindRow(bkGrupo, banco), 0);
    showsTheVault();

    zmtest::FailWrites(false);
    select(bkClave, gmail);
    m.btnEditClick();
    showsTheVault();
    EXPECT_FALSE(Vault.HasUnsavedChanges());
    QByteArray plain;
    ASSERT_TRUE(DecryptFileToBytes(path, kPw, plain));
    EXPECT_FALSE(plain.contains("Interna"));
    EXPECT_TRUE(plain.contains("Gmail editada"));
    EXPECT_EQ(prompt.Unanswered, 0);
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
}

// A failed write that leaves the vault closed (its file could not be read back) closes the window
// after the message, and the start form comes next.
TEST(BrowserCommands, AFailedWriteThatClosesTheVaultClosesTheWindow) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString path = createVault(dir);
    const qint64 correo = addGrupo(rootId(), S("Correo"));
    addClave(correo, S("Gmail"));
    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    m.SelectRow(m.Browser().FindRow(bkGrupo, correo));
    m.Commands().EditGrupo = [](TGrupoRec& g, bool, const TSaveGrupoFn& save) {
        g.Titulo = S("Otro nombre");
        QString e;
        return save(g, e);
    };
    const QString away = dir.filePath(S("fuera"));
    zm_testhooks::SetAtomicWriteFailHook([&](const QString& target) {
        QFile::rename(target, away);
        return true;
    });
    m.btnEditClick();
    zmtest::FailWrites(false);
    EXPECT_FALSE(Vault.IsOpen());
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(m.ReopenSelector());
    EXPECT_EQ(prompt.Unanswered, 0); // no question on the way out
    ASSERT_TRUE(QFile::rename(away, path));
    QByteArray plain;
    ASSERT_TRUE(DecryptFileToBytes(path, kPw, plain));
    EXPECT_FALSE(plain.contains("Otro nombre"));
}

// A toggle tells which rows below the group go or come; told so, a list of the rows kept alongside
// ends up as the rows themselves.
TEST_F(BrowserTest, AToggleTellsTheRowsThatGoAndCome) {
    QString err;
    QStringList mirror = rows();
    QStringList told;
    TBrowserRowsHook hook;
    hook.AboutToRemove = [&](int first, int last) {
        told << QStringLiteral("-%1..%2").arg(first).arg(last);
        mirror.erase(mirror.begin() + first, mirror.begin() + last + 1);
    };
    hook.AboutToInsert = [&](int first, int last) { told << QStringLiteral("+%1..%2").arg(first).arg(last); };
    hook.Inserted = [&] {
        const QStringList now = rows();
        const auto [first, last] = std::make_pair(told.last().mid(1).section("..", 0, 0).toInt(),
                                                  told.last().section("..", 1, 1).toInt());
        for (int r = first; r <= last; ++r)
            mirror.insert(r, now.at(r));
    };
    const auto toggle = [&](qint64 grupo) {
        mirror[b.FindRow(bkGrupo, grupo)] = QString(); // the group's own row changes its marker
        ASSERT_TRUE(b.ToggleAtRow(b.FindRow(bkGrupo, grupo), err, nullptr, &hook)) << s(err);
        mirror[b.FindRow(bkGrupo, grupo)] = rows().at(b.FindRow(bkGrupo, grupo));
        EXPECT_EQ(mirror, rows());
    };
    // Rows: Raíz, Banco, Sub, Interna, Cuenta A, Cuenta B, Correo, Gmail, Vacio, Wifi.
    toggle(banco); // its four rows below go
    toggle(correo);
    toggle(banco); // they come back
    toggle(sub);   // a nested group inside an open one
    toggle(correo);
    toggle(sub);
    EXPECT_EQ(told, (QStringList{"-2..5", "-3..3", "+2..5", "-3..3", "+6..6", "+3..3"}));
    EXPECT_EQ(b.TogglesOnlyItsBranch(0), false); // the root rebuilds every row
    EXPECT_EQ(b.TogglesOnlyItsBranch(b.FindRow(bkGrupo, vacio)), false);
    EXPECT_EQ(b.TogglesOnlyItsBranch(b.FindRow(bkClave, wifi)), false);
}

// The window's toggle tells the grid row by row (checked by Qt's own model tester), shows what a
// full reload shows, and leaves the view where it stood unless the selected row must come into
// view, as after a reload.
TEST(BrowserWindow, AToggleMovesOnlyItsBranchAndTheViewStaysWhereItStood) {
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    const TLongTree t;
    const qint64 a = t.A, b = t.B, c = t.C, c1 = t.C1;
    const QVector<qint64>&inA = t.InA, &inB = t.InB;

    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    QCoreApplication::processEvents();
    ModelTestFailures modelTest(m.grid->model());
    QScrollBar* bar = m.grid->verticalScrollBar();
    ASSERT_GT(m.grid->viewport()->height() / m.grid->rowHeight(0), 2);
    struct Step {
        const char* name;
        qint64 group;      // toggled
        TBrowserKind kind; // selected before
        qint64 selected;
        int top; // the view's first row before
    } steps[] = {
        {"selection above the group", b, bkClave, inA[3], 2},
        {"opened again below the selection", b, bkClave, inA[3], 0},
        {"group above the selection, view keeps it in view", a, bkClave, inB[2], 31},
        {"group opened above the selection", a, bkClave, inB[2], 0},
        {"selection inside the collapsed group", b, bkClave, inB[20], 50},
        {"the group itself selected", b, bkGrupo, b, 20},
        {"selection inside the collapsed group, the view above it", b, bkClave, inB[20], 5},
        {"opened again", b, bkClave, inA[0], 0},
        {"selection inside the collapsed group, the view below it", b, bkClave, inB[25], 80},
        {"nested group, selection scrolled away", c1, bkGrupo, c, 0},
        {"nested group opened again", c1, bkClave, inA[0], 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        const int selectedRow = m.Browser().FindRow(st.kind, st.selected);
        ASSERT_GE(selectedRow, 0);
        m.SelectRow(selectedRow);
        bar->setValue(st.top);
        QCoreApplication::processEvents();
        const int top = bar->value();
        m.ToggleGrupoAtRow(m.Browser().FindRow(bkGrupo, st.group));
        QCoreApplication::processEvents();
        EXPECT_EQ(shownRows(*m.grid->model(), m.Browser()), reloadedRows(m.Browser()));
        EXPECT_EQ(m.grid->currentIndex().row(), m.Browser().SelectedRow());
        EXPECT_EQ(m.grid->selectionModel()->selectedRows(),
                  QModelIndexList{m.grid->currentIndex().siblingAtColumn(0)});
        EXPECT_EQ(bar->value(), viewTopAfterReload(m.grid, top, m.Browser().SelectedRow()));
    }
    EXPECT_EQ(modelTest.Messages, QStringList());
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
}

// The window's entry commands change only the rows of the groups they touched, told to the grid row
// by row (checked by Qt's own model tester) and never as a reset: an edit that keeps the entry's
// place changes that one row. The grid shows what a full reload shows, and the view stays where it
// stood unless the selected row must come into view, as after a reload.
TEST(BrowserWindow, EntryCommandsChangeOnlyTheRowsOfTheirGroups) {
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    const TLongTree t;
    const qint64 root = t.Root, a = t.A, b = t.B, c1 = t.C1;
    const QVector<qint64>&inA = t.InA, &inC1 = t.InC1;

    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    QCoreApplication::processEvents();
    QAbstractItemModel* model = m.grid->model();
    ModelTestFailures modelTest(model);
    QStringList told;
    const auto range = [](QChar kind, int first, int last) {
        return QStringLiteral("%1%2..%3").arg(kind).arg(first).arg(last);
    };
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] { told << "reset"; });
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { told << "layout"; });
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int last) { told << range('-', first, last); });
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted,
                     [&](const QModelIndex&, int first, int last) { told << range('+', first, last); });
    QObject::connect(
        model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& tl, const QModelIndex& br) { told << range('~', tl.row(), br.row()); });

    const auto editClave = [&](std::function<void(TClaveRec&)> change) { scriptClaveEditor(m, change); };
    QScrollBar* bar = m.grid->verticalScrollBar();
    ASSERT_GT(m.grid->viewport()->height() / m.grid->rowHeight(0), 2);
    const auto toggle = [&](qint64 grupo) { m.ToggleGrupoAtRow(m.Browser().FindRow(bkGrupo, grupo)); };
    struct Step {
        const char* name;
        std::function<void()> prepare; // before the selection, not recorded
        TBrowserKind kind;             // selected before the command
        qint64 selected;
        int top;      // the view's first row before
        bool inPlace; // only the selected row changes
        std::function<void()> command;
    } steps[] = {
        {"an entry's user edited, the view scrolled away from it",
         {},
         bkClave,
         inA[3],
         20,
         true,
         [&] {
             editClave([](TClaveRec& r) { r.Usuario = S("otro"); });
             m.btnEditClick();
         }},
        {"an entry's title and expiry edited, its place kept",
         {},
         bkClave,
         inA[4],
         0,
         true,
         [&] {
             editClave([](TClaveRec& r) {
                 r.Titulo += S(" bis");
                 r.FechaCaducidad = UtcDayToUnixMs(2001, 1, 1);
             });
             m.btnEditClick();
         }},
        {"an entry renamed to the end of its group",
         {},
         bkClave,
         inA[0],
         0,
         false,
         [&] {
             editClave([](TClaveRec& r) { r.Titulo = S("a99"); });
             m.btnEditClick();
         }},
        {"an entry moved into a collapsed group, the view below it", [&] { toggle(b); }, bkClave, inA[5], 40,
         false,
         [&] {
             editClave([&](TClaveRec& r) { r.GrupoId = b; });
             m.btnEditClick();
         }},
        {"a new entry in a collapsed group, which opens", [&] { toggle(c1); }, bkGrupo, c1, 0, false,
         [&] {
             editClave([](TClaveRec& r) { r.Titulo = S("c15 nueva"); });
             m.btnAddClick();
         }},
        {"an entry deleted, the view past it",
         {},
         bkClave,
         inC1[10],
         50,
         false,
         [&] {
             prompt.AnswerDialog(int(mrOk));
             m.btnDelClick();
         }},
        {"an entry duplicated",
         {},
         bkClave,
         inA[10],
         0,
         false,
         [&] {
             editClave([](TClaveRec&) {});
             m.miDuplicarClick();
         }},
        {"an entry moved to the root, which is open",
         {},
         bkClave,
         inC1[20],
         30,
         false,
         [&] {
             editClave([&](TClaveRec& r) { r.GrupoId = root; });
             m.btnEditClick();
         }},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        if (st.prepare) st.prepare();
        const int selectedRow = m.Browser().FindRow(st.kind, st.selected);
        ASSERT_GE(selectedRow, 0);
        m.SelectRow(selectedRow);
        bar->setValue(st.top);
        QCoreApplication::processEvents();
        const int top = bar->value();
        told.clear();
        st.command();
        QCoreApplication::processEvents();
        if (st.inPlace) EXPECT_EQ(told, QStringList{range('~', selectedRow, selectedRow)});
        EXPECT_FALSE(told.contains("reset") || told.contains("layout")) << s(told.join(' '));
        EXPECT_EQ(shownRows(*model, m.Browser()), reloadedRows(m.Browser()));
        EXPECT_EQ(m.grid->currentIndex().row(), m.Browser().SelectedRow());
        EXPECT_EQ(m.grid->selectionModel()->selectedRows(),
                  QModelIndexList{m.grid->currentIndex().siblingAtColumn(0)});
        EXPECT_EQ(m.Browser().SelectedPath(), vaultPath(m.Browser()));
        EXPECT_EQ(m.lblPath->text(), m.Browser().PathLabelText());
        EXPECT_EQ(bar->value(), viewTopAfterReload(m.grid, top, m.Browser().SelectedRow()));
    }
    EXPECT_EQ(modelTest.Messages, QStringList());
    EXPECT_EQ(prompt.Unanswered, 0);
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
}
