// The main window's commands over a real vault with scripted questions and editors: new, edit,
// duplicate and delete, the busy window, and no second command while one runs.
#include "workspace/umain_commandops.h"

#include "base/ovlang.h"
#include "forms/fformconfirm.h"
#include "forms/uprogress.h"
#include "forms/uprompt_script.h"
#include "vault/udatabase.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// An editor that changes the record and accepts; when the vault refuses the save it keeps the
// message and gives up, as a user closing the editor would.
template <class Rec> auto accepting(std::function<void(Rec&, bool)> change, QString* refusal = nullptr) {
    return [change, refusal](Rec& r, bool isNew, const std::function<bool(Rec&, QString&)>& save) {
        change(r, isNew);
        QString e;
        if (save(r, e)) return true;
        if (refusal) *refusal = e;
        return false;
    };
}

class MainCommands : public ::testing::Test {
protected:
    void SetUp() override {
        QString err;
        ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), "clave-de-prueba", "id-de-prueba-0001", err));
        ASSERT_TRUE(db.EnsureRootGrupo(root, err));
        trabajo = grupo(S("Trabajo"), root);
        sub = grupo(S("Sub"), trabajo);
        banco = clave(S("Banco"), trabajo);
        correo = clave(S("Correo"), sub);
    }
    qint64 grupo(const QString& t, qint64 parent) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = t;
        g.IdPadre = parent;
        QString err;
        EXPECT_TRUE(db.InsertGrupo(g, err)) << err.toStdString();
        return g.Id;
    }
    qint64 clave(const QString& t, qint64 g) {
        TClaveRec c = NewClaveRec();
        c.Titulo = t;
        c.GrupoId = g;
        c.Usuario = S("ana");
        TAdjuntoRec a;
        a.Nombre = S("nota.txt");
        a.Datos = QByteArray("adjunto");
        c.Adjuntos.push_back(a);
        TScriptRec s;
        s.Descripcion = S("Entrar");
        s.Script = S("{USER}{TAB}{PASS}{ENTER}");
        c.Scripts.push_back(s);
        QString err;
        EXPECT_TRUE(db.InsertClave(c, err)) << err.toStdString();
        return c.Id;
    }
    int countClaves() {
        TClaveList l;
        QString err;
        EXPECT_TRUE(db.LoadClaves(l, err));
        return int(l.size());
    }
    int countGrupos() {
        TGrupoList l;
        QString err;
        EXPECT_TRUE(db.LoadAllGrupos(l, err));
        return int(l.size());
    }
    static TMainSelection selClave(qint64 id, qint64 g) { return {TMainItemKind::mikClave, id, g}; }
    static TMainSelection selGrupo(qint64 id, qint64 parent) { return {TMainItemKind::mikGrupo, id, parent}; }

    QTemporaryDir dir;
    TVaultDB db;
    qint64 root = 0, trabajo = 0, sub = 0, banco = 0, correo = 0;
};

} // namespace

TEST_F(MainCommands, DuplicateKeepsEverythingButIdentityAndTimes) {
    TOvScriptedPrompt prompt;
    TMainCommands cmds(db);
    TClaveRec seen;
    bool seenNew = false;
    cmds.EditClave = accepting<TClaveRec>([&](TClaveRec& r, bool isNew) {
        seen = r;
        seenNew = isNew;
    });
    TClaveRec src;
    QString err;
    ASSERT_TRUE(db.GetClave(banco, src, err));
    const TMainCommandResult r = cmds.Duplicate(selClave(banco, trabajo));
    EXPECT_TRUE(r.Done && r.Refresh);
    EXPECT_TRUE(seenNew);
    EXPECT_EQ(seen.Id, 0);
    EXPECT_EQ(seen.CreatedAt, 0);
    EXPECT_EQ(seen.UpdatedAt, 0);
    EXPECT_EQ(r.Expand, QList<qint64>{trabajo});
    ASSERT_GT(r.FocusClaveId, 0);
    EXPECT_NE(r.FocusClaveId, banco);
    TClaveRec copy;
    ASSERT_TRUE(db.GetClave(r.FocusClaveId, copy, err));
    EXPECT_EQ(copy.Titulo, src.Titulo);
    EXPECT_EQ(copy.KeepassUuid, src.KeepassUuid);
    EXPECT_EQ(copy.GrupoId, trabajo);
    ASSERT_EQ(copy.Adjuntos.size(), 1u);
    EXPECT_EQ(copy.Adjuntos[0].Datos, QByteArray("adjunto"));
    ASSERT_EQ(copy.Scripts.size(), 1u);
    EXPECT_EQ(copy.Scripts[0].Script, src.Scripts[0].Script);
    EXPECT_EQ(countClaves(), 3);

    // Declined editor, nothing selected, a group selected: nothing inserted.
    cmds.EditClave = [](TClaveRec&, bool, const TSaveClaveFn&) { return false; };
    EXPECT_FALSE(cmds.Duplicate(selClave(banco, trabajo)).Done);
    EXPECT_FALSE(cmds.Duplicate({}).Done);
    EXPECT_FALSE(cmds.Duplicate(selGrupo(trabajo, root)).Done);
    ASSERT_EQ(prompt.Messages.size(), 2);
    EXPECT_EQ(prompt.Messages[0].Message, S("Seleccione una clave para duplicar."));
    EXPECT_EQ(countClaves(), 3);

    // An insert the vault refuses: the editor gets the message (and stays open), nothing is inserted.
    QString refusal;
    cmds.EditClave = accepting<TClaveRec>([](TClaveRec& c, bool) { c.BtMac = S("no es una mac"); }, &refusal);
    EXPECT_FALSE(cmds.Duplicate(selClave(banco, trabajo)).Done);
    EXPECT_EQ(refusal, S("MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF)."));
    EXPECT_EQ(countClaves(), 3);
}

TEST_F(MainCommands, DeleteAsksThenRemovesKeyGroupOrEverything) {
    TOvScriptedPrompt prompt;
    TMainCommands cmds(db);

    // Nothing selected.
    prompt.AnswerMessage(mrOk);
    EXPECT_FALSE(cmds.Delete({}).Done);
    EXPECT_EQ(prompt.Messages.last().Message, S("Seleccione un grupo o una clave."));

    // A key entry: declined keeps it; accepted removes it behind the busy window.
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), S("Eliminar"));
        EXPECT_EQ(qobject_cast<TFormConfirm*>(d)->lblMensaje->text(), S("¿Eliminar la clave seleccionada?"));
        return int(mrCancel);
    });
    EXPECT_FALSE(cmds.Delete(selClave(banco, trabajo)).Done);
    EXPECT_EQ(countClaves(), 2);
    // The busy window is up while the vault works (checked from the events it processes).
    bool busyShown = false;
    prompt.AnswerDialog([&](QDialog*) {
        QTimer::singleShot(0, [&] {
            auto* w = OvActiveIndeterminateProgress();
            busyShown = w && w->isVisible() && w->windowTitle() == S("Eliminar") &&
                        w->lblStatus->text() == S("Eliminando…");
        });
        return int(mrOk);
    });
    TMainCommandResult r = cmds.Delete(selClave(banco, trabajo));
    EXPECT_TRUE(r.Done && r.Refresh);
    EXPECT_TRUE(busyShown);
    EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);
    EXPECT_FALSE(db.OnBusyPulse());
    EXPECT_EQ(countClaves(), 1);

    // A group with its subtree.
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), S("Eliminar grupo"));
        EXPECT_EQ(qobject_cast<TFormConfirm*>(d)->lblMensaje->text(),
                  S("¿Eliminar el grupo «Trabajo» y todo su contenido?"));
        return int(mrOk);
    });
    r = cmds.Delete(selGrupo(trabajo, root));
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(countGrupos(), 1);
    EXPECT_EQ(countClaves(), 0);

    // The root: everything else goes, the root and the device record stay.
    grupo(S("Otro"), root);
    clave(S("Suelta"), root);
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), S("Eliminar todo"));
        return int(mrOk);
    });
    r = cmds.Delete(selGrupo(root, 0));
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(countGrupos(), 1);
    EXPECT_EQ(countClaves(), 0);
    TDispositivoRec d;
    QString err;
    ASSERT_TRUE(db.LoadDispositivo(d, err));
    EXPECT_EQ(d.Uuid, S("id-de-prueba-0001"));

    // A group that no longer exists: the vault's message, no question.
    const int dialogs = prompt.Dialogs.size();
    prompt.AnswerMessage(mrOk);
    r = cmds.Delete(selGrupo(trabajo, root));
    EXPECT_FALSE(r.Done);
    EXPECT_EQ(prompt.Dialogs.size(), dialogs);
    EXPECT_FALSE(prompt.Messages.last().Message.isEmpty());
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(MainCommands, FailedDeletionIsShownAndTheTreeRebuilt) {
    TOvScriptedPrompt prompt;
    TMainCommands cmds(db);
    prompt.AnswerDialog(int(mrOk));
    db.CloseVault();
    const TMainCommandResult r = cmds.Delete(selClave(banco, trabajo));
    EXPECT_FALSE(r.Done);
    EXPECT_TRUE(r.Refresh);
    EXPECT_EQ(prompt.Messages.last().Message, S("No hay base de datos abierta."));
    EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);
}

TEST_F(MainCommands, NoSecondCommandWhileOneRuns) {
    TOvScriptedPrompt prompt;
    QWidget window;
    window.show();
    TMainCommands cmds(db);
    cmds.Owner = &window;
    int editorCalls = 0;
    cmds.EditClave = accepting<TClaveRec>([&](TClaveRec& c, bool) {
        ++editorCalls;
        c.Titulo = S("Nueva");
    });
    // Events processed while the deletion runs try to start further commands, as a click delivered
    // by a repaint would: none of them runs.
    int attempts = 0;
    prompt.AnswerDialog([&](QDialog*) {
        QTimer::singleShot(0, [&] {
            ++attempts;
            EXPECT_TRUE(cmds.Running());
            EXPECT_FALSE(cmds.Duplicate(selClave(correo, sub)).Done);
            EXPECT_FALSE(cmds.Delete(selClave(correo, sub)).Done);
            EXPECT_FALSE(cmds.NewClave(root).Done);
        });
        return int(mrOk);
    });
    EXPECT_TRUE(cmds.Delete(selGrupo(trabajo, root)).Done);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(editorCalls, 0);
    EXPECT_EQ(prompt.Dialogs.size(), 1); // only the deletion's own question
    EXPECT_FALSE(cmds.Running());
    // Afterwards commands run again.
    EXPECT_TRUE(cmds.NewClave(root).Done);
    EXPECT_EQ(editorCalls, 1);
}

TEST_F(MainCommands, NewAndEditThroughTheEditors) {
    TOvScriptedPrompt prompt;
    TMainCommands cmds(db);

    // A new group below the target; the editor may pick another parent.
    cmds.EditGrupo = accepting<TGrupoRec>([&](TGrupoRec& g, bool isNew) {
        EXPECT_TRUE(isNew);
        EXPECT_EQ(g.IdPadre, trabajo);
        g.Titulo = S("Nuevo");
    });
    TMainCommandResult r = cmds.NewGrupo(trabajo);
    ASSERT_TRUE(r.Done);
    ASSERT_EQ(r.Expand.size(), 2);
    EXPECT_EQ(r.Expand[0], trabajo);
    const qint64 nuevo = r.Expand[1];
    TGrupoRec g;
    QString err;
    ASSERT_TRUE(db.GetGrupo(nuevo, g, err));
    EXPECT_EQ(g.Titulo, S("Nuevo"));

    // A new key entry in the target group with the user's send-Enter default.
    cmds.EditClave = accepting<TClaveRec>([&](TClaveRec& c, bool isNew) {
        EXPECT_TRUE(isNew);
        EXPECT_EQ(c.GrupoId, sub);
        c.Titulo = S("Intranet");
    });
    r = cmds.NewClave(sub);
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(r.Expand, QList<qint64>{sub});
    EXPECT_EQ(countClaves(), 3);

    // Editing the root is refused before any editor opens.
    int groupEditor = 0;
    cmds.EditGrupo = accepting<TGrupoRec>([&](TGrupoRec&, bool) { ++groupEditor; });
    EXPECT_FALSE(cmds.Edit(selGrupo(root, 0)).Done);
    EXPECT_EQ(groupEditor, 0);
    EXPECT_EQ(prompt.Messages.last().Message, S("El grupo raíz no se puede renombrar."));

    // Editing a group and moving it under another parent.
    cmds.EditGrupo = accepting<TGrupoRec>([&](TGrupoRec& gr, bool isNew) {
        EXPECT_FALSE(isNew);
        gr.Titulo = S("Sub renombrado");
        gr.IdPadre = nuevo;
    });
    r = cmds.Edit(selGrupo(sub, trabajo));
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(r.Expand, QList<qint64>{nuevo});
    ASSERT_TRUE(db.GetGrupo(sub, g, err));
    EXPECT_EQ(g.Titulo, S("Sub renombrado"));
    EXPECT_EQ(g.IdPadre, nuevo);

    // Editing a key entry.
    cmds.EditClave = accepting<TClaveRec>([&](TClaveRec& c, bool isNew) {
        EXPECT_FALSE(isNew);
        EXPECT_EQ(c.Titulo, S("Banco"));
        c.Usuario = S("otra");
    });
    EXPECT_TRUE(cmds.Edit(selClave(banco, trabajo)).Done);
    TClaveRec c;
    ASSERT_TRUE(db.GetClave(banco, c, err));
    EXPECT_EQ(c.Usuario, S("otra"));
    EXPECT_FALSE(cmds.Edit({}).Done);
    EXPECT_EQ(prompt.Messages.last().Message, S("Seleccione un grupo o una clave."));

    // A move the vault refuses (under the group's own child): the editor gets the message and
    // nothing is stored.
    const qint64 hijo = grupo(S("Hijo"), trabajo);
    QString refusal;
    cmds.EditGrupo = accepting<TGrupoRec>(
        [&](TGrupoRec& gr, bool) {
            gr.Titulo = S("Trabajo 2");
            gr.IdPadre = hijo;
        },
        &refusal);
    r = cmds.Edit(selGrupo(trabajo, root));
    EXPECT_FALSE(r.Done);
    EXPECT_EQ(refusal, S("No se puede mover un grupo dentro de sí mismo o de un subgrupo."));
    ASSERT_TRUE(db.GetGrupo(trabajo, g, err));
    EXPECT_EQ(g.Titulo, S("Trabajo"));
    EXPECT_EQ(g.IdPadre, root);

    // Leaving an editor without saving writes nothing.
    cmds.EditClave = [](TClaveRec&, bool, const TSaveClaveFn&) { return false; };
    EXPECT_FALSE(cmds.NewClave(root).Done);
    EXPECT_EQ(countClaves(), 3);
}

TEST_F(MainCommands, AGroupEditWhoseMoveIsRefusedLeavesTheVaultAsItWas) {
    // A chain nine levels deep: moving Trabajo (a subtree of height 1) under its deepest group
    // would put Sub at depth 11.
    qint64 deep = root;
    for (int i = 1; i <= 9; ++i)
        deep = grupo(S("nivel ") + QString::number(i), deep);
    TGrupoRec before;
    QString err;
    ASSERT_TRUE(db.GetGrupo(trabajo, before, err));
    const QByteArray fileBefore = [&] {
        QFile f(dir.filePath("v.zandordb"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const int writes = db.VaultFileWriteCount();

    // The editor renames, disables, changes the icon and picks the deep parent; the vault refuses
    // the depth, and the administrator leaves without saving.
    TOvScriptedPrompt prompt;
    TMainCommands cmds(db);
    QString refusal;
    cmds.EditGrupo = accepting<TGrupoRec>(
        [&](TGrupoRec& gr, bool) {
            gr.Titulo = S("Renombrado");
            gr.Desactivado = true;
            gr.Icono = QByteArray("otro icono");
            gr.IdPadre = deep;
        },
        &refusal);
    const TMainCommandResult r = cmds.Edit(selGrupo(trabajo, root));
    EXPECT_FALSE(r.Done);
    EXPECT_EQ(refusal, FormatTR(S("Profundidad máxima de grupos (%d) alcanzada."), 10));
    EXPECT_EQ(db.VaultFileWriteCount(), writes);

    const auto expectAsBefore = [&](TVaultDB& v, const char* where) {
        TGrupoRec now;
        QString e;
        ASSERT_TRUE(v.GetGrupo(trabajo, now, e)) << where << ": " << e.toStdString();
        EXPECT_EQ(now.Titulo, before.Titulo) << where;
        EXPECT_EQ(now.Desactivado, before.Desactivado) << where;
        EXPECT_EQ(now.Icono, before.Icono) << where;
        EXPECT_EQ(now.IdPadre, before.IdPadre) << where;
        EXPECT_EQ(now.KeepassUuid, before.KeepassUuid) << where;
    };
    expectAsBefore(db, "open vault");
    {
        QFile f(dir.filePath("v.zandordb"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), fileBefore);
    }
    db.CloseVault();
    TVaultDB reopened;
    ASSERT_TRUE(reopened.OpenVault(dir.filePath("v.zandordb"), "clave-de-prueba", err)) << err.toStdString();
    expectAsBefore(reopened, "reopened file");
    reopened.CloseVault();
}
