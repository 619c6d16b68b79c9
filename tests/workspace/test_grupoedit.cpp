// The group editor: the parent combo (order, the edited group and its subtree left out), the
// disabled flag, the checks, the unsaved-changes question, the icon, and a save that the vault
// refuses keeping the editor open. Driven offscreen with a real vault.
#include "base/ovvalidar.h"
#include "common/testutil.h"
#include "forms/fformconfirm.h"
#include "forms/fformvalidar.h"
#include "forms/uprompt_script.h"
#include "vault/uiconres.h"
#include "workspace/ugrupoedit.h"
#include "workspace/workspace_testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

QStringList comboTexts(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

TGrupoRec g(qint64 id, const char* titulo, qint64 padre) {
    TGrupoRec r = NewGrupoRec();
    r.Id = id;
    r.Titulo = S(titulo);
    r.IdPadre = padre;
    return r;
}

} // namespace

TEST(GrupoCombo, SiblingsByTitleThenIdEachFollowedByItsSubtree) {
    // Raíz(1) > beta(7) > x(20); Alpha(9); alpha(3) > y(21) > z(22); an orphan(30) under a missing group.
    const TGrupoList groups = {g(1, "Raíz", 0),   g(7, "beta", 1), g(9, "Alpha", 1), g(3, "alpha", 1),
                               g(20, "x", 7),     g(21, "y", 3),   g(22, "z", 21),   g(30, "orphan", 99),
                               g(40, "Ábaco", 1), g(41, "Zeta", 1)};
    const auto ids = [&](qint64 exclude) {
        QList<qint64> out;
        for (const TGrupoComboItem& it :
             OrderGrupoComboItems(groups, 1, exclude, [](qint64 id) { return QString::number(id); }))
            out << it.Id;
        return out;
    };
    // Letters compare without case (ASCII only, like the vault's listing): "Á" sorts after "Z".
    EXPECT_EQ(ids(0), (QList<qint64>{1, 3, 21, 22, 9, 7, 20, 41, 40}));
    EXPECT_EQ(ids(3), (QList<qint64>{1, 9, 7, 20, 41, 40}));
    EXPECT_EQ(ids(21), (QList<qint64>{1, 3, 9, 7, 20, 41, 40}));
    EXPECT_TRUE(ids(1).isEmpty());

    // A damaged tree with a cycle is listed once and the walk ends.
    const TGrupoList cyclic = {g(1, "Raíz", 0), g(2, "a", 1), g(3, "b", 2), g(2, "a", 3)};
    EXPECT_EQ(OrderGrupoComboItems(cyclic, 1, 0, [](qint64) { return QString(); }).size(), 3);

    TGrupoComboItems items = {{1, S("Raíz")}, {5, S("Raíz / A")}, {5, S("dup")}};
    EXPECT_EQ(GrupoComboIndexOf(items, 5), 1);
    EXPECT_EQ(GrupoComboIndexOf(items, 8), 0);
    EXPECT_EQ(GrupoComboIndexOf(items, 0), 0);
    EXPECT_EQ(GrupoComboIndexOf({}, 5), -1);
}

class GrupoEditTest : public wstest::ProgramVaultTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramVaultTest::SetUp());
        a = add(S("A"), root);
        b = add(S("B"), a);
        c = add(S("C"), b);
        d = add(S("D"), a);
    }
    qint64 add(const QString& titulo, qint64 padre) {
        TGrupoRec r = NewGrupoRec();
        r.Titulo = titulo;
        r.IdPadre = padre;
        EXPECT_TRUE(Vault.InsertGrupo(r, err)) << s(err);
        return r.Id;
    }
    TGrupoRec load(qint64 id) {
        TGrupoRec r;
        EXPECT_TRUE(Vault.GetGrupo(id, r, err)) << s(err);
        return r;
    }

    qint64 a = 0, b = 0, c = 0, d = 0;
};

TEST_F(GrupoEditTest, TheParentComboNeverOffersTheGroupOrItsDescendants) {
    TFormGrupoEdit f;
    f.LoadFromRec(load(b), false);
    EXPECT_EQ(comboTexts(f.cboGrupo), (QStringList{S("Raíz"), S("Raíz / A"), S("Raíz / A / D")}));
    EXPECT_EQ(f.SelectedPadreIdFromCombo(), a);
    EXPECT_EQ(f.windowTitle(), S("Zandor Manager — Editar grupo"));
    EXPECT_TRUE(f.chkDesactivado->isVisibleTo(&f));
    EXPECT_TRUE(f.Data().Icono.isEmpty()); // an edited group without icon stays without one

    // Every group of the tree, edited: nothing at or below it is offered.
    for (qint64 id : {a, b, c, d}) {
        TFormGrupoEdit e;
        e.LoadFromRec(load(id), false);
        for (const TGrupoComboItem& it : e.ComboItems()) {
            EXPECT_NE(it.Id, id);
            qint64 up = it.Id;
            for (int i = 0; i < 12 && up > 0; ++i) {
                EXPECT_NE(up, id) << "item " << it.Id << " lies below " << id;
                up = load(up).IdPadre;
            }
        }
    }

    // A new group under A: everything offered, A preselected, the flag offered and clear, the
    // folder icon.
    TFormGrupoEdit n;
    TGrupoRec rec = NewGrupoRec();
    rec.IdPadre = a;
    n.LoadFromRec(rec, true);
    EXPECT_EQ(n.cboGrupo->count(), 5);
    EXPECT_EQ(n.cboGrupo->currentText(), S("Raíz / A"));
    EXPECT_EQ(n.windowTitle(), S("Zandor Manager — Nuevo grupo"));
    EXPECT_TRUE(n.chkDesactivado->isVisibleTo(&n));
    EXPECT_FALSE(n.chkDesactivado->isChecked());
    QByteArray folder;
    LoadDefaultGrupoIconBytes(folder);
    EXPECT_EQ(n.Data().Icono, folder);
    EXPECT_FALSE(n.imgIcon->pixmap().isNull());
    EXPECT_EQ(n.edtTitulo->maxLength(), 120);
}

TEST_F(GrupoEditTest, ChecksFlagAndCollectedRecord) {
    TGrupoEditData data;
    TGrupoRec r = load(b);
    r.Desactivado = true;
    r.Notas = S("notas");
    TGrupoEditFields f = data.Load(r, false);
    EXPECT_TRUE(f.Desactivado && f.DesactivadoVisible);
    f.PadreId = 0;
    f.Titulo = S("   ");
    TOvValidar v;
    data.Validate(f, v);
    ASSERT_EQ(v.Mensajes(), 2);
    EXPECT_EQ(v.GetItem(0)->Mensaje(), S("Grupo no válido."));
    EXPECT_EQ(v.GetItem(1)->Mensaje(), S("El título del grupo es obligatorio."));
    TGrupoRec out;
    EXPECT_FALSE(data.Store(f, out));

    f.PadreId = d;
    f.Titulo = S("  B2 ");
    ASSERT_TRUE(data.Store(f, out));
    EXPECT_EQ(out.Id, b);
    EXPECT_EQ(out.Titulo, S("B2"));
    EXPECT_EQ(out.IdPadre, d);
    EXPECT_TRUE(out.Desactivado);
    EXPECT_EQ(out.Notas, S("notas"));
    EXPECT_EQ(out.KeepassUuid, r.KeepassUuid);

    // The flag only counts where it is offered (never for the root).
    TGrupoRec top = load(root);
    top.Desactivado = true;
    f = data.Load(top, false);
    EXPECT_FALSE(f.DesactivadoVisible);
    f.PadreId = a; // as if a parent were chosen
    ASSERT_TRUE(data.Store(f, out));
    EXPECT_FALSE(out.Desactivado);
}

TEST_F(GrupoEditTest, CancellingAsksOnlyAfterARealChange) {
    TOvScriptedPrompt prompt;
    TFormGrupoEdit f;
    f.LoadFromRec(load(b), false);
    f.show();
    f.edtTitulo->setText(S("  B "));
    f.btCancelar->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    for (int change = 0; change < 3; ++change) {
        f.LoadFromRec(load(b), false);
        f.show();
        if (change == 0) f.cboGrupo->setCurrentIndex(0);
        if (change == 1) f.chkDesactivado->setChecked(true);
        if (change == 2) f.btnClearIconClick(), f.Data().Icono = "x";
        prompt.AnswerDialog(int(mrCancel));
        f.btCancelar->click();
        EXPECT_TRUE(f.isVisible()) << change;
        EXPECT_EQ(prompt.Dialogs.last().ClassName, S("TFormConfirm"));
        prompt.AnswerDialog(int(mrOk));
        f.btCancelar->click();
        EXPECT_FALSE(f.isVisible()) << change;
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(GrupoEditTest, SavingThroughTheOwnerAndARefusalThatKeepsTheEditorOpen) {
    TOvScriptedPrompt prompt;
    QStringList shown;
    // Moving B under D is fine; the vault refuses a title that is blank after all (its own rule).
    int calls = 0;
    prompt.AnswerDialog([&](QDialog* dlg) {
        auto* f = static_cast<TFormGrupoEdit*>(dlg);
        f->cboGrupo->setCurrentIndex(2); // Raíz / A / D
        f->edtTitulo->setText(S("B movido"));
        f->btnClearIconClick();
        prompt.AnswerDialog([&](QDialog* v) {
            auto* fv = qobject_cast<TFormValidar*>(v);
            EXPECT_TRUE(fv);
            if (fv) shown << fv->gridMensajes->item(0, 1)->text();
            return int(mrCancel);
        });
        f->btAceptar->click();
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->edtTitulo->text(), S("B movido"));
        EXPECT_EQ(f->cboGrupo->currentIndex(), 2);
        f->btAceptar->click();
        return -1;
    });
    TGrupoRec rec = load(b);
    const bool ok = EditGrupoDialog(rec, false, [&](TGrupoRec& r, QString& e) {
        if (++calls == 1) {
            e = S("Profundidad máxima de grupos (10) alcanzada.");
            return false;
        }
        return Vault.UpdateAndMoveGrupo(r, e);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(shown, QStringList{S("Profundidad máxima de grupos (10) alcanzada.")});
    const TGrupoRec back = load(b);
    EXPECT_EQ(back.Titulo, S("B movido"));
    EXPECT_EQ(back.IdPadre, d);
    EXPECT_TRUE(back.Icono.isEmpty());

    // Without a vault the combo is empty and Aceptar names both problems.
    Vault.CloseVault();
    QStringList msgs;
    prompt.AnswerDialog([&](QDialog* dlg) {
        auto* f = static_cast<TFormGrupoEdit*>(dlg);
        EXPECT_EQ(f->cboGrupo->count(), 0);
        f->edtTitulo->clear();
        prompt.AnswerDialog([&](QDialog* v) {
            auto* fv = static_cast<TFormValidar*>(v);
            for (int r = 0; r < fv->gridMensajes->rowCount(); ++r)
                msgs << fv->gridMensajes->item(r, 1)->text();
            return int(mrCancel);
        });
        f->btAceptar->click();
        EXPECT_TRUE(f->isVisible());
        return int(mrCancel);
    });
    TGrupoRec nuevo = NewGrupoRec();
    nuevo.IdPadre = 1;
    EXPECT_FALSE(EditGrupoDialog(nuevo, true));
    EXPECT_EQ(msgs, (QStringList{S("Grupo no válido."), S("El título del grupo es obligatorio.")}));
}

TEST_F(GrupoEditTest, ATitleLongerThanTheTypingLimitIsKeptWhole) {
    // Imports keep titles of any length; the editor's limit of 120 only limits typing.
    TGrupoRec stored = load(b);
    stored.Titulo = QString(150, u't');
    ASSERT_TRUE(Vault.UpdateGrupo(stored, err)) << s(err);
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog([](QDialog* dlg) {
        auto* f = static_cast<TFormGrupoEdit*>(dlg);
        EXPECT_EQ(f->edtTitulo->text().size(), 150);
        // Typing cannot make it longer still.
        f->edtTitulo->end(false);
        QTest::keyClicks(f->edtTitulo, S("xyz"));
        EXPECT_EQ(f->edtTitulo->text(), QString(150, u't'));
        f->chkDesactivado->setChecked(true);
        f->btAceptar->click();
        return -1;
    });
    TGrupoRec rec = load(b);
    ASSERT_TRUE(EditGrupoDialog(rec, false, [](TGrupoRec& r, QString& e) { return Vault.UpdateAndMoveGrupo(r, e); }));
    const TGrupoRec back = load(b);
    EXPECT_EQ(back.Titulo, QString(150, u't'));
    EXPECT_TRUE(back.Desactivado);
    EXPECT_EQ(prompt.Unanswered, 0);

    // A shorter title is limited as before.
    TFormGrupoEdit f;
    f.LoadFromRec(load(c), false);
    f.edtTitulo->clear();
    QTest::keyClicks(f.edtTitulo, QString(130, u'n'));
    EXPECT_EQ(f.edtTitulo->text().size(), 120);
}
