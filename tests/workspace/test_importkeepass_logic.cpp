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

// Every test starts with kTreeXml loaded from a temporary file into a logic tied to an empty
// vault, with all groups open and nothing checked.
class ImportKeePassLogic : public ::testing::Test {
protected:
    void SetUp() override {
        xmlPath = dir.filePath(QStringLiteral("tree.xml"));
        ASSERT_TRUE(zmtest::writeAll(xmlPath, kTreeXml));
        QString err;
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(logic.LoadXmlFile(xmlPath, err)) << s(err);
    }
    // Visible row titles with their depth indentation and open or closed markers, as the grid
    // shows them.
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < logic.RowCount(); ++r)
            out << TImportKeePassLogic::TitleCell(logic.NodeAtRow(r));
        return out;
    }
    // Matches on the bare Title, not the cell text; gives -1 for a title with no visible row.
    int rowOf(const QString& title) const {
        for (int r = 0; r < logic.RowCount(); ++r)
            if (logic.NodeAtRow(r)->Title == title) return r;
        return -1;
    }
    // Only visible rows are listed, so a checked node hidden under a closed group does not appear.
    QStringList checked() const {
        QStringList out;
        for (int r = 0; r < logic.RowCount(); ++r)
            if (logic.RowChecked(r)) out << logic.NodeAtRow(r)->Title;
        return out;
    }

    QTemporaryDir dir;
    QString xmlPath;
    // Members are built in declaration order, so vault exists before logic takes its db.
    wstest::TempVault vault;
    TImportKeePassLogic logic{vault.db};
};

} // namespace

TEST(ImportKeePassChoice, WhatAFileNameAndPasswordCallFor) {
    // Each row gives the action expected from ActionForLoad and from ActionForOpenButton for one
    // path, password and key file.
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
    // An empty or blank path clears on load and does nothing on the button. A .kdbx path, in
    // either letter case, opens when the password is not blank or a key file is given; otherwise
    // the load waits and the button asks for the password. A password with blanks around it still
    // counts. Any other ending, such as .xml.bak or .kdbx.xml, reads XML.
    for (const Case& c : cases) {
        // The trace names the failing row.
        SCOPED_TRACE(std::string(c.path) + " / '" + c.password + "' / " + c.keyFile);
        EXPECT_EQ(TImportKeePassLogic::ActionForLoad(S(c.path), S(c.password), S(c.keyFile)), c.onLoad);
        EXPECT_EQ(TImportKeePassLogic::ActionForOpenButton(S(c.path), S(c.password), S(c.keyFile)),
                  c.onOpenButton);
    }
}

// Base, the file's root group, gets no row; its children are the top rows. Groups with children
// get an open marker after two spaces per level of depth, and entries and empty groups are
// indented one step more. So Correo at depth 1 has four spaces, Foro at depth 2 has six, and Vacío
// and Suelta at depth 0 have two.
TEST_F(ImportKeePassLogic, RowsShowDepthMarkersAndEntryColumns) {
    EXPECT_TRUE(logic.Loaded());
    EXPECT_EQ(logic.LastLoadedPath(), xmlPath);
    EXPECT_EQ(titles(), (QStringList{S("▾ Internet"), S("    Correo"), S("  ▾ Redes"), S("      Foro"),
                                     S("  Vacío"), S("  Suelta")}));
    // Row 1 is Correo, an entry, so it fills the user and URL cells.
    const TKeePassNode* correo = logic.NodeAtRow(1);
    EXPECT_EQ(TImportKeePassLogic::UserCell(correo), S("ana"));
    EXPECT_EQ(TImportKeePassLogic::UrlCell(correo), S("https://mail.example.com"));
    EXPECT_EQ(TImportKeePassLogic::UserCell(logic.NodeAtRow(0)), QString()); // groups show neither
    // Rows out of range, below zero or past the end, give nullptr.
    EXPECT_EQ(logic.NodeAtRow(-1), nullptr);
    EXPECT_EQ(logic.NodeAtRow(logic.RowCount()), nullptr);
    EXPECT_TRUE(checked().isEmpty()); // nothing is selected after a load
}

TEST_F(ImportKeePassLogic, AGroupsBoxChecksItsSubtreeAndTheSelectAllBoxFollowsTheEntries) {
    EXPECT_EQ(logic.SelectAllState(), kcsUnchecked);
    // Checking Internet checks its whole subtree. The select-all box counts entries only: two of
    // the three are checked, so it is partial.
    ASSERT_TRUE(logic.TrySetSelected(rowOf(S("Internet")), true));
    EXPECT_EQ(checked(), (QStringList{S("Internet"), S("Correo"), S("Redes"), S("Foro")}));
    EXPECT_EQ(logic.SelectAllState(), kcsPartial);

    // Children one by one leave the group's own box alone.
    logic.TrySetSelected(rowOf(S("Correo")), false);
    logic.TrySetSelected(rowOf(S("Foro")), false);
    EXPECT_EQ(checked(), (QStringList{S("Internet"), S("Redes")}));
    EXPECT_EQ(logic.SelectAllState(), kcsUnchecked); // groups do not count

    // MarkAllNodes checks all six rows, groups included; with every entry checked the box is full.
    logic.MarkAllNodes(true);
    EXPECT_EQ(checked().size(), logic.RowCount());
    EXPECT_EQ(logic.SelectAllState(), kcsChecked);
    // One entry unchecked drops the box back to partial.
    logic.TrySetSelected(rowOf(S("Suelta")), false);
    EXPECT_EQ(logic.SelectAllState(), kcsPartial);
    logic.MarkAllNodes(false);
    EXPECT_TRUE(checked().isEmpty());
    // Row 99 is past the end, so the call reports false.
    EXPECT_FALSE(logic.TrySetSelected(99, true));
}

TEST_F(ImportKeePassLogic, CollapsingHidesRowsButKeepsTheirSelection) {
    // Checking Redes also checks Foro, which the collapse will hide.
    logic.TrySetSelected(rowOf(S("Redes")), true);
    // A double click on an entry or a group without children changes nothing.
    EXPECT_EQ(logic.ToggleGrupoExpanded(rowOf(S("Correo"))), -1);
    EXPECT_EQ(logic.ToggleGrupoExpanded(rowOf(S("Vacío"))), -1);

    // The toggle returns the group's row, here 2; Foro's row disappears and Redes shows the closed
    // marker.
    EXPECT_EQ(logic.ToggleGrupoExpanded(rowOf(S("Redes"))), 2);
    EXPECT_EQ(titles(),
              (QStringList{S("▾ Internet"), S("    Correo"), S("  ▸ Redes"), S("  Vacío"), S("  Suelta")}));
    EXPECT_EQ(logic.Tree().CountSelectedClaves(), 1); // Foro, hidden, still counts
    // Foro is hidden but checked, so update-only still has an entry to work on and validation
    // passes.
    EXPECT_EQ(logic.ValidationError(true), QString());

    // Contraer from Internet closes every group below it too; Expandir opens them all again.
    EXPECT_EQ(logic.SetGrupoExpandedDeep(rowOf(S("Internet")), false), 0);
    EXPECT_EQ(titles(), (QStringList{S("▸ Internet"), S("  Vacío"), S("  Suelta")}));
    EXPECT_EQ(logic.ToggleGrupoExpanded(0), 0);
    EXPECT_EQ(titles(),
              (QStringList{S("▾ Internet"), S("    Correo"), S("  ▸ Redes"), S("  Vacío"), S("  Suelta")}));
    // Opening deep from row 0 brings back all six rows.
    EXPECT_EQ(logic.SetGrupoExpandedDeep(0, true), 0);
    EXPECT_EQ(logic.RowCount(), 6);
    // An entry has nothing to open, so it gives -1 as the toggle does.
    EXPECT_EQ(logic.SetGrupoExpandedDeep(rowOf(S("Foro")), true), -1);
}

TEST_F(ImportKeePassLogic, ValidationAndQuestionFollowTheSelection) {
    const QString none = S(rsImportKeePassNone);
    // With nothing checked, both modes give the same rsImportKeePassNone text.
    EXPECT_EQ(logic.ValidationError(false), none);
    EXPECT_EQ(logic.ValidationError(true), none);
    // Vacío alone is a valid full import of one group and no entries, but update-only finds no
    // entry.
    logic.TrySetSelected(rowOf(S("Vacío")), true);
    EXPECT_EQ(logic.ValidationError(false), QString());
    EXPECT_EQ(logic.ValidationError(true), none); // update-only needs an entry
    EXPECT_EQ(logic.ConfirmText(false),
              S("¿Importar 1 grupo(s) y 0 clave(s) al vault?\n") + S(rsImportKeePassConfirmNote));

    // Adding Internet checks Internet, Correo, Redes and Foro. With Vacío that makes 3 groups
    // (Vacío, Internet, Redes) and 2 entries (Correo, Foro); the update-only question counts only
    // the 2 entries.
    logic.TrySetSelected(rowOf(S("Internet")), true);
    EXPECT_TRUE(logic.ConfirmText(false).startsWith(S("¿Importar 3 grupo(s) y 2 clave(s) al vault?\n")));
    EXPECT_EQ(logic.ConfirmText(true),
              S("¿Actualizar solo las claves existentes entre las 2 seleccionada(s)?\n") +
                  S(rsImportKeePassConfirmUpdateOnlyNote));

    // Unload drops the rows and the selection, which brings back the nothing-selected message.
    logic.Unload();
    EXPECT_EQ(logic.ValidationError(false), none);
    EXPECT_EQ(logic.RowCount(), 0);
}

TEST_F(ImportKeePassLogic, AFailedLoadLeavesNothingLoaded) {
    // Each case pairs file content with the start of the error it must give: XML cut off inside an
    // entry, a root that is not KeePassFile, and a file whose only group is the root group, which
    // gets no row.
    struct Case {
        const char* content;
        const char* error;
    } cases[] = {
        {"<KeePassFile><Root><Group><Name>x</Name><Entry>", "XML no válido: "},
        {"<Otro/>", "No es un export KeePass 2 XML (falta KeePassFile)."},
        {"<KeePassFile><Root><Group><Name>Vacía</Name></Group></Root></KeePassFile>",
         "El XML no contiene grupos ni claves importables."},
    };
    // One path, rewritten for each case.
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(zmtest::writeAll(bad, c.content));
        QString err;
        EXPECT_FALSE(logic.LoadXmlFile(bad, err));
        // Only the start is compared, since the parser error adds its own details.
        EXPECT_TRUE(err.startsWith(S(c.error))) << s(err);
        // Nothing of a failed load is kept: no rows, no path and an empty tree root.
        EXPECT_FALSE(logic.Loaded());
        EXPECT_EQ(logic.RowCount(), 0);
        EXPECT_EQ(logic.LastLoadedPath(), QString());
        EXPECT_EQ(logic.Tree().Root()->ChildCount(), 0);
    }
    QString err;
    // A path with no file behind it gives its own message.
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

    // This entry carries its attachment inline, base64 in the Value element.
    ASSERT_TRUE(zmtest::writeAll(QDir(vault.dir.path()).filePath(QStringLiteral("a.xml")),
                                 R"(<KeePassFile><Root><Group><Name>R</Name><Entry>
<String><Key>Title</Key><Value>Con adjunto</Value></String>
<Binary><Key>a.txt</Key><Value>aG9sYQ==</Value></Binary></Entry></Group></Root></KeePassFile>)"));
    // The second load replaces the first notice: one attachment read and no text about Ref
    // attachments.
    ASSERT_TRUE(logic.LoadXmlFile(QDir(vault.dir.path()).filePath(QStringLiteral("a.xml")), err)) << s(err);
    EXPECT_EQ(logic.LoadNotice(),
              S("Se han leído 1 fichero(s) adjunto(s); se importarán con las claves marcadas."));
}

// The vault holds attachments of at most 1024 KB: one larger is counted neither after the load nor by
// the import, and both name it (entry and file). Binaries in Meta/Binaries, shared by reference.
TEST(ImportKeePassNotice, AttachmentsOverTheVaultLimitAreNamedNotCounted) {
    wstest::TempVault vault;
    TImportKeePassLogic logic(vault.db);
    // Helpers build the XML: b64 encodes a payload, and ref points an entry's Binary at an ID in
    // Meta/Binaries.
    const auto b64 = [](const QByteArray& b) { return b.toBase64(); };
    const auto ref = [](const char* name, int id) {
        return QByteArray("<Binary><Key>") + name + "</Key><Value Ref=\"" + QByteArray::number(id) +
               "\"/></Binary>";
    };
    // The pool holds three binaries: ID 0 is 1048577 bytes, one over 1024 KB; ID 1 is exactly
    // 1048576 bytes, the limit itself; ID 2 is small. Informe refers to all three and Correo to ID
    // 2; informeExtra adds more refs to Informe.
    const auto xml = [&](const QByteArray& informeExtra) {
        return QByteArray("<KeePassFile><Meta><Binaries>") + "<Binary ID=\"0\">" +
               b64(QByteArray(1048577, 'g')) + "</Binary><Binary ID=\"1\">" + b64(QByteArray(1048576, 'j')) +
               "</Binary><Binary ID=\"2\">" + b64("hola") + "</Binary></Binaries></Meta>" +
               "<Root><Group><Name>R</Name>" +
               "<Entry><UUID>EAAAAAAAAAAAAAAAAAAAAQ==</UUID><String><Key>Title</Key><Value>Informe</Value>"
               "</String>" +
               ref("grande.bin", 0) + ref("justo.bin", 1) + ref("nota.txt", 2) + informeExtra + "</Entry>" +
               "<Entry><UUID>EAAAAAAAAAAAAAAAAAAAAg==</UUID><String><Key>Title</Key><Value>Correo</Value>"
               "</String>" +
               ref("firma.txt", 2) + "</Entry></Group></Root></KeePassFile>";
    };
    const QString file = QDir(vault.dir.path()).filePath(QStringLiteral("adjuntos.xml"));
    ASSERT_TRUE(zmtest::writeAll(file, xml({})));
    QString err;
    ASSERT_TRUE(logic.LoadXmlFile(file, err)) << s(err);
    // Only grande.bin, over the limit, is named, together with its entry; justo.bin at exactly
    // 1024 KB passes.
    EXPECT_EQ(logic.LoadNotice(),
              S("Se han leído 3 fichero(s) adjunto(s); se importarán con las claves marcadas.\n"
                "No se importarán 1 adjunto(s) por superar el máximo de 1024 KB por adjunto:\n"
                "«Informe»: grande.bin"));

    // Only "Correo" selected: nothing of it is left out, so the summary names nothing.
    logic.SetParentGrupoId(vault.rootId);
    for (int r = 0; r < logic.RowCount(); ++r)
        if (logic.NodeAtRow(r)->Title == S("Correo")) logic.TrySetSelected(r, true);
    QString message;
    ASSERT_TRUE(logic.RunImport(false, {}, message)) << s(message);
    EXPECT_EQ(message, S("Importación terminada: 0 grupo(s) nuevos, 0 actualizados; 1 clave(s) nuevas, "
                         "0 actualizadas."));

    // Everything: the written entry lacks the large attachment, and the summary says which.
    logic.MarkAllNodes(true);
    ASSERT_TRUE(logic.RunImport(false, {}, message)) << s(message);
    EXPECT_EQ(message, S("Importación terminada: 0 grupo(s) nuevos, 0 actualizados; 1 clave(s) nuevas, "
                         "1 actualizadas.\n"
                         "No se han importado 1 adjunto(s) por superar el máximo de 1024 KB por adjunto:\n"
                         "«Informe»: grande.bin"));
    TClaveList claves;
    ASSERT_TRUE(vault.db.LoadClaves(claves, err)) << s(err);
    // One "title: file" line per stored attachment, sorted so order does not matter; ID 2 shows up
    // under both entries.
    QStringList kept;
    for (const TClaveRec& c : claves)
        for (const TAdjuntoRec& a : c.Adjuntos)
            kept << c.Titulo + S(": ") + a.Nombre;
    kept.sort();
    EXPECT_EQ(kept, (QStringList{S("Correo: firma.txt"), S("Informe: justo.bin"), S("Informe: nota.txt")}));

    // Many of them: twenty lines, then how many more.
    QByteArray many;
    for (int i = 0; i < 22; ++i)
        many += ref(QByteArray("copia-" + QByteArray::number(i) + ".bin").constData(), 0);
    ASSERT_TRUE(zmtest::writeAll(file, xml(many)));
    ASSERT_TRUE(logic.LoadXmlFile(file, err)) << s(err);
    const QStringList lines = logic.LoadNotice().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1 + 1 + 20 + 1);
    EXPECT_EQ(lines[1], S("No se importarán 23 adjunto(s) por superar el máximo de 1024 KB por adjunto:"));
    EXPECT_EQ(lines[2], S("«Informe»: grande.bin"));
    EXPECT_EQ(lines[21], S("«Informe»: copia-18.bin"));
    EXPECT_EQ(lines[22], S("… y 3 más."));
}
