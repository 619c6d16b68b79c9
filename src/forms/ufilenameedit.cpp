/*
 * A line edit with a browse button. The constructor lays out the pair and wires the button to
 * Browse and editingFinished to a filtered EditingDone. FDoneText holds the last name counted as
 * done. SetFileName updates it, so names set by the program and files chosen in the dialog raise
 * no EditingDone. Browse runs the dialog inside OvRunGuarded, so an exception goes to the report,
 * and Accepted is emitted only after that block has set a name.
 */
#include "forms/ufilenameedit.h"

#include "forms/fformbase.h"
#include "forms/ovdpiscale.h"
#include "forms/uerrorreport.h"
#include "forms/ufiledialogpath_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

// The owner takes the new layout. The edit gets stretch 1, so the button keeps its own width.
QToolButton* LayOutEditWithChooser(QWidget* owner, QLineEdit* edit, int designSpacing) {
    auto* button = new QToolButton(owner);
    button->setText(QStringLiteral("…"));
    button->setFocusPolicy(Qt::StrongFocus);
    auto* lay = new QHBoxLayout(owner);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(OvScalePxFromDesign(designSpacing));
    lay->addWidget(edit, 1);
    lay->addWidget(button);
    // Giving the owner the focus puts it in the edit.
    owner->setFocusProxy(edit);
    return button;
}

TFileNameEdit::TFileNameEdit(QWidget* parent) : QWidget(parent) {
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edit"));
    btnBrowse = LayOutEditWithChooser(this, edit, 6);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    connect(btnBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    // Qt reports leaving the field also when another window takes the focus (a message box, a
    // question); only a changed name is a new edit.
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        // For example, when the text is still "a.txt" as at the last signal and a message box
        // takes the focus, nothing is emitted.
        if (edit->text() == FDoneText) return;
        FDoneText = edit->text();
        Q_EMIT EditingDone();
    });
}

QString TFileNameEdit::FileName() const {
    return edit->text();
}

void TFileNameEdit::SetFileName(const QString& fileName) {
    edit->setText(fileName);
    FDoneText = fileName;
}

bool TFileNameEdit::Browse() {
    QString chosen;
    // The guard's result is not used. chosen is set only at the end of the block, so it stays
    // empty when the dialog is cancelled or something fails.
    OvRunGuarded([&] {
        auto* form = qobject_cast<TFormBase*>(window());
        TOvPersistencia* store = form ? form->Persistencia() : nullptr;
        TOvFileDialog dlg;
        dlg.Kind = Kind;
        dlg.Title = TranslateTR(DialogTitle);
        dlg.Filter = TranslateTR(Filter);
        dlg.DefaultExt = DefaultExt;
        dlg.OverwritePrompt = OverwritePrompt;
        dlg.FileName = FileName().trimmed();
        dlg.InitialDir = PrepareFileNameEdit(FileName(), store, {});
        // Cancelling or a blank name returns true, which means no error, and leaves chosen empty.
        if (!OvRunFileDialog(window(), dlg) || dlg.FileName.trimmed().isEmpty()) return true;
        // Going through SetFileName also updates FDoneText, so leaving the field later emits no
        // EditingDone for this name.
        SetFileName(dlg.FileName);
        RememberFileNameEdit(dlg.FileName, store);
        chosen = dlg.FileName;
        return true;
    });
    if (chosen.isEmpty()) return false;
    Q_EMIT Accepted(chosen);
    return true;
}
