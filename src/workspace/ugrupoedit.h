#pragma once
// The group editor: the modal form in which the administrator creates a group or changes its
// title, parent, icon and disabled flag. Its rules live in TGrupoEditData (ugrupoedit_data.h): the
// parent combo never offers the group itself or anything below it. The editor reads the vault and
// never writes it; its owner inserts, updates or moves the group, after EditGrupoDialog returned
// true or, so that a refused save keeps the editor open with everything typed, through the save
// callback that runs on Aceptar.
#include "forms/fformbase.h"
#include "workspace/ugrupoedit_data.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QShowEvent;
class QLabel;
class QLineEdit;

// The owner's save of an accepted group, run while the editor is still open (for an existing group
// the update and, when the parent changed, the move). False with the message (Spanish source or
// translated) when the vault refused or could not write: the message is shown and the editor stays
// open with everything as typed.
using TGrupoSaveProc = std::function<bool(TGrupoRec& rec, QString& err)>;

inline constexpr int C_GRUPO_TITULO_MAX_CHARS = 120;

class TFormGrupoEdit : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormGrupoEdit(QWidget* parent = nullptr);

    QLabel* lblGrupo = nullptr;
    QComboBox* cboGrupo = nullptr;
    QLabel* imgIcon = nullptr;
    QPushButton* btnLoadIcon = nullptr;
    QPushButton* btnClearIcon = nullptr;
    QPushButton* btnDownloadIcon = nullptr;
    QLabel* lblTitulo = nullptr;
    QLineEdit* edtTitulo = nullptr;
    QCheckBox* chkDesactivado = nullptr;

    // Fills the form from a record, with the captions of the language now in force, and takes the
    // unsaved-changes snapshot.
    void LoadFromRec(const TGrupoRec& rec, bool isNew);
    TGrupoEditFields Fields() const;
    TGrupoEditData& Data() { return FData; }
    // The record as the form left it on Aceptar (valid once it closed with OK).
    const TGrupoRec& Collected() const { return FCollected; }
    void SetSaveProc(TGrupoSaveProc save) { FSaveProc = std::move(save); }

    void FillGrupoCombo(qint64 selectedId);
    qint64 SelectedPadreIdFromCombo() const;
    const TGrupoComboItems& ComboItems() const { return FItems; }
    void LoadIconToImage();

    void btAceptarClick() override;
    void Validar() override;
    QVariantList EditorValues() const override;

    void btnLoadIconClick();
    void btnClearIconClick();

protected:
    void FormShow() override;
    void showEvent(QShowEvent* e) override;

private:
    TGrupoEditData FData;
    TGrupoComboItems FItems;
    TGrupoRec FCollected;
    TGrupoSaveProc FSaveProc;
    QString FPicFile;
};

// Edits a group. True only when the user accepted; rec then holds the title, parent, icon and
// flag (as the save callback left it, when one is given). Without a callback the owner saves after
// the return.
bool EditGrupoDialog(TGrupoRec& Rec, bool IsNew);
bool EditGrupoDialog(TGrupoRec& Rec, bool IsNew, const TGrupoSaveProc& save);
