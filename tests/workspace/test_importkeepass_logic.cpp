// The KeePass import dialog's rules without a window: which load a file name calls for, the grid's
// rows, the check boxes, expansion, validation and the question asked before importing.
#include <QDir>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "workspace/uimportkeepass_logic.h"
#include "workspace/workspace_testutil.h"

using wstest::S;
using wstest::s;

namespace {

// Root: Internet (Correo, Redes (Foro)), Vacío, Suelta.
const char* kTreeXml = R"(<?xml version="1.0" encoding="utf-8"?>
<KeePassFile><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Base</Name>
 <Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Internet</Name>
  <Entry><UUID>EAAAAAAAAAAAAAAAAAAAAQ==</UUID>
   <String><Key>Title</Key><Value>Correo</Value></String>
   <String><Key>UserName</Key><Value>ana</Value></String>
   <String><Key>URL</Key><Value>https://mail.example.com</Value></String>
  </Entry>
  <Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Redes</Name>
   <Entry><UUID>EAAAAAAAAAAAAAAAAAAAAg==</UUID><String><Key>Title</Key><Value>Foro</Value></String></Entry>
  </Group>
 </Group>
 <Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>Vacío</Name></Group>
 <Entry><UUID>EAAAAAAAAAAAAAAAAAAAAw==</UUID><String><Key>Title</Key><Value>Suelta</Value></String></Entry>
</Group></Root></KeePassFile>
)";

class ImportKeePassLogic : public ::testing::Test {
protected:
    void SetUp() override {
        xmlPath = dir.filePath(QStringLiteral("tree.xml"));
        ASSERT_TRUE(zmtest::writeAll(xmlPath, kTreeXml));
        QString err;
        ASSERT_TRUE(logic.LoadXmlFile(xmlPath, err)) << s(err);
    }
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < logic.RowCount(); ++r)
            out << TImportKeePassLogic::TitleCell(logic.NodeAtRow(r));
        return out;
    }
    int rowOf(const QString& title) const {
        for (int r = 0; r < logic.RowCount(); ++r)
            if (logic.NodeAtRow(r)->Title == title) return r;
        return -1;
    }
    QStringList checked() const {
        QStringList out;
        for (int r = 0; r < logic.RowCount(); ++r)
            if (logic.RowChecked(r)) out << logic.NodeAtRow(r)->Title;
        return out;
    }

    QTemporaryDir dir;
    QString xmlPath;
    wstest::TempVault vault;
    TImportKeePassLogic logic{vault.db};
};

} // namespace

TEST(ImportKeePassChoice, WhatAFileNameAndPasswordCallFor) {
    struct Case {
        const char *path, *password, *keyFile;
        TImportKeePassLoadAction onLoad, onOpenButton;
    } cases[] = {
        {"", "x", "", klaClear, klaNothing},
        {"   ", "", "", klaClear, klaNothing},
        {"/d/base.kdbx", "", "", klaWaitPassword, klaNeedPassword},
        {"/d/base.kdbx", "   ", "", klaWaitPassword, klaNeedPassword}, // blanks count as missing
        {"/d/base.kdbx", " pw ", "", klaOpenKdbx, klaOpenKdbx},
        {"/d/BASE.KDBX", "pw", "", klaOpenKdbx, klaOpenKdbx},
        {"/d/base.kdbx", "", "/d/llave.key", klaOpenKdbx, klaOpenKdbx}, // a key file alone will do
        {"/d/export.xml", "", "", klaReadXml, klaReadXml},
        {"/d/export.xml.bak", "", "", klaReadXml, klaReadXml},
        {"/d/base.kdbx.xml", "", "", klaReadXml, klaReadXml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / '" + c.password + "' / " + c.keyFile);
        EXPECT_EQ(TImportKeePassLogic::ActionForLoad(S(c.path), S(c.password), S(c.keyFile)), c.onLoad);
        EXPECT_EQ(TImportKeePassLogic::ActionForOpenButton(S(c.path), S(c.password), S(c.keyFile)),
                  c.onOpenButton);
    }
}

TEST_F(ImportKeePassLogic, RowsShowDepthMarkersAndEntryColumns) {
    EXPECT_TRUE(logic.Loaded());
    EXPECT_EQ(logic.LastLoadedPath(), xmlPath);
    EXPECT_EQ(titles(), (QStringList{S("▾ Internet"), S("    Correo"), S("  ▾ Redes"), S("      Foro"),
                                     S("  Vacío"), S("  Suelta")}));
    const TKeePassNode* correo = logic.NodeAtRow(1);
    EXPECT_EQ(TImportKeePassLogic::UserCell(correo), S("ana"));
    EXPECT_EQ(TImportKeePassLogic::UrlCell(correo), S("https://mail.example.com"));
    EXPECT_EQ(TImportKeePassLogic::UserCell(logic.NodeAtRow(0)), QString()); // groups show neither
    EXPECT_EQ(logic.NodeAtRow(-1), nullptr);
    EXPECT_EQ(logic.NodeAtRow(logic.RowCount()), nullptr);
    EXPECT_TRUE(checked().isEmpty()); // nothing is selected after a load
}

TEST_F(ImportKeePassLogic, AGroupsBoxChecksItsSubtreeAndTheSelectAllBoxFollowsTheEntries) {
    EXPECT_EQ(logic.SelectAllState(), kcsUnchecked);
    ASSERT_TRUE(logic.TrySetSelected(rowOf(S("Internet")), true));
    EXPECT_EQ(checked(), (QStringList{S("Internet"), S("Correo"), S("Redes"), S("Foro")}));
    EXPECT_EQ(logic.SelectAllState(), kcsPartial);

    // Children one by one leave the group's own box alone.
    logic.TrySetSelected(rowOf(S("Correo")), false);
    logic.TrySetSelected(rowOf(S("Foro")), false);
    EXPECT_EQ(checked(), (QStringList{S("Internet"), S("Redes")}));
    EXPECT_EQ(logic.SelectAllState(), kcsUnchecked); // groups do not count

    logic.MarkAllNodes(true);
    EXPECT_EQ(checked().size(), logic.RowCount());
    EXPECT_EQ(logic.SelectAllState(), kcsChecked);
    logic.TrySetSelected(rowOf(S("Suelta")), false);
    EXPECT_EQ(logic.SelectAllState(), kcsPartial);
    logic.MarkAllNodes(false);
    EXPECT_TRUE(checked().isEmpty());
    EXPECT_FALSE(logic.TrySetSelected(99, true));
}

TEST_F(ImportKeePassLogic, CollapsingHidesRowsButKeepsTheirSelection) {
    logic.TrySetSelected(rowOf(S("Redes")), true);
    // A double click on an entry or a group without children changes nothing.
    EXPECT_EQ(logic.ToggleGrupoExpanded(rowOf(S("Correo"))), -1);
    EXPECT_EQ(logic.ToggleGrupoExpanded(rowOf(S("Vacío"))), -1);

    EXPECT_EQ(logic.ToggleGrupoExpanded(rowOf(S("Redes"))), 2);
    EXPECT_EQ(titles(),
              (QStringList{S("▾ Internet"), S("    Correo"), S("  ▸ Redes"), S("  Vacío"), S("  Suelta")}));
    EXPECT_EQ(logic.Tree().CountSelectedClaves(), 1); // Foro, hidden, still counts
    EXPECT_EQ(logic.ValidationError(true), QString());

    // Contraer from Internet closes every group below it too; Expandir opens them all again.
    EXPECT_EQ(logic.SetGrupoExpandedDeep(rowOf(S("Internet")), false), 0);
    EXPECT_EQ(titles(), (QStringList{S("▸ Internet"), S("  Vacío"), S("  Suelta")}));
    EXPECT_EQ(logic.ToggleGrupoExpanded(0), 0);
    EXPECT_EQ(titles(),
              (QStringList{S("▾ Internet"), S("    Correo"), S("  ▸ Redes"), S("  Vacío"), S("  Suelta")}));
    EXPECT_EQ(logic.SetGrupoExpandedDeep(0, true), 0);
    EXPECT_EQ(logic.RowCount(), 6);
    EXPECT_EQ(logic.SetGrupoExpandedDeep(rowOf(S("Foro")), true), -1);
}

TEST_F(ImportKeePassLogic, ValidationAndQuestionFollowTheSelection) {
    const QString none = S(rsImportKeePassNone);
    EXPECT_EQ(logic.ValidationError(false), none);
    EXPECT_EQ(logic.ValidationError(true), none);
    logic.TrySetSelected(rowOf(S("Vacío")), true);
    EXPECT_EQ(logic.ValidationError(false), QString());
    EXPECT_EQ(logic.ValidationError(true), none); // update-only needs an entry
    EXPECT_EQ(logic.ConfirmText(false),
              S("¿Importar 1 grupo(s) y 0 clave(s) al vault?\n") + S(rsImportKeePassConfirmNote));

    logic.TrySetSelected(rowOf(S("Internet")), true);
    EXPECT_TRUE(logic.ConfirmText(false).startsWith(S("¿Importar 3 grupo(s) y 2 clave(s) al vault?\n")));
    EXPECT_EQ(logic.ConfirmText(true),
              S("¿Actualizar solo las claves existentes entre las 2 seleccionada(s)?\n") +
                  S(rsImportKeePassConfirmUpdateOnlyNote));

    logic.Unload();
    EXPECT_EQ(logic.ValidationError(false), none);
    EXPECT_EQ(logic.RowCount(), 0);
}

TEST_F(ImportKeePassLogic, AFailedLoadLeavesNothingLoaded) {
    struct Case {
        const char* content;
        const char* error;
    } cases[] = {
        {"<KeePassFile><Root><Group><Name>x</Name><Entry>", "XML no válido: "},
        {"<Otro/>", "No es un export KeePass 2 XML (falta KeePassFile)."},
        {"<KeePassFile><Root><Group><Name>Vacía</Name></Group></Root></KeePassFile>",
         "El XML no contiene grupos ni claves importables."},
    };
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(zmtest::writeAll(bad, c.content));
        QString err;
        EXPECT_FALSE(logic.LoadXmlFile(bad, err));
        EXPECT_TRUE(err.startsWith(S(c.error))) << s(err);
        EXPECT_FALSE(logic.Loaded());
        EXPECT_EQ(logic.RowCount(), 0);
        EXPECT_EQ(logic.LastLoadedPath(), QString());
        EXPECT_EQ(logic.Tree().Root()->ChildCount(), 0);
    }
    QString err;
    EXPECT_FALSE(logic.LoadXmlFile(dir.filePath(QStringLiteral("missing.xml")), err));
    EXPECT_EQ(err, S("El fichero no existe."));
    // The next good file loads as usual.
    EXPECT_TRUE(logic.LoadXmlFile(xmlPath, err)) << s(err);
    EXPECT_EQ(logic.RowCount(), 6);
}

TEST(ImportKeePassNotice, AttachmentsReadOrMissingAreToldAfterTheLoad) {
    wstest::TempVault vault;
    TImportKeePassLogic logic(vault.db);
    QString err;
    // A KeePassXC export refers to attachments that it does not carry.
    ASSERT_TRUE(logic.LoadXmlFile(zmtest::fixturePath(QStringLiteral("keepass/fixture-export.xml")), err))
        << s(err);
    EXPECT_TRUE(logic.LoadNotice().startsWith(S("El XML declara 2 adjunto(s) con referencia (Ref)")))
        << s(logic.LoadNotice());

    ASSERT_TRUE(zmtest::writeAll(QDir(vault.dir.path()).filePath(QStringLiteral("a.xml")),
                                 R"(<KeePassFile><Root><Group><Name>R</Name><Entry>
<String><Key>Title</Key><Value>Con adjunto</Value></String>
<Binary><Key>a.txt</Key><Value>aG9sYQ==</Value></Binary></Entry></Group></Root></KeePassFile>)"));
    ASSERT_TRUE(logic.LoadXmlFile(QDir(vault.dir.path()).filePath(QStringLiteral("a.xml")), err)) << s(err);
    EXPECT_EQ(logic.LoadNotice(),
              S("Se han leído 1 fichero(s) adjunto(s); se importarán con las claves marcadas."));
}
