#pragma once
// The sequence editor: the modal editor of one login sequence of a key entry (description, notes
// and the ordered steps). Its state and rules live in TSecuenciaEditData (usecuenciaedit_pasos.h);
// the window shows the steps in a grid and forwards the commands. The record changes only on OK;
// the vault only when the key entry is saved by its owner.
#include "forms/fformbase.h"
#include "workspace/usecuenciaedit_pasos.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

class TFormSecuenciaEdit : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormSecuenciaEdit(QWidget* parent = nullptr);

    QLabel* lblDescripcion = nullptr;
    QLineEdit* edtDescripcion = nullptr;
    QLabel* lblNotas = nullptr;
    QPlainTextEdit* memoNotas = nullptr;
    QLabel* lblPasos = nullptr;
    QTableWidget* gridPasos = nullptr;
    QLabel* lblPasoTipo = nullptr;
    QComboBox* cmbPasoTipo = nullptr;
    QLabel* lblPasoValor = nullptr;
    QLineEdit* edtPasoValor = nullptr;
    QPushButton* btnAddPaso = nullptr;
    QPushButton* btnAddKey = nullptr;
    QPushButton* btnAddDelay = nullptr;
    QPushButton* btnUp = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* btnRemovePaso = nullptr;

    // Fills the controls from the record and takes the unsaved-changes snapshot.
    void LoadRecord(const TSecuenciaRec& rec, bool isNew);
    // The editor's state with the controls' current texts.
    TSecuenciaEditData Data() const;
    const TSecuenciaPasos& Pasos() const { return FData.Pasos; }
    // The selected step (grid row), or -1.
    int SelectedPaso() const;

    void Validar() override;
    QVariantList EditorValues() const override;

    void UpdatePasoValorUi();
    void RefreshGrid(int selectRow = -1);
    void btnAddPasoClick();
    void btnAddKeyClick();
    void btnAddDelayClick();
    void btnUpClick();
    void btnDownClick();
    void btnRemovePasoClick();

protected:
    void FormShow() override;

private:
    TSecuenciaEditData FData;
    QString FLoadedNotas, FLoadedNotasShown;
};

// Edits a sequence; true when the user accepted (the record then holds the new values).
bool EditSecuenciaDialog(TSecuenciaRec& rec, bool isNew);
