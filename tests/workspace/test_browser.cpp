// The main window's tree of groups and key entries, driven without a window, on a real vault.
#include "workspace/umain_browser.h"
#include "workspace_testutil.h"

#include <QDate>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wstest;

namespace {

const QString kRaiz = QString::fromUtf8(C_ROOT_GROUP_TITLE);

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
