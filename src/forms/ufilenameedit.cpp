#include "forms/ufilenameedit.h"

#include "forms/fformbase.h"
#include "forms/uerrorreport.h"
#include "forms/ufiledialogpath_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TFileNameEdit::TFileNameEdit(QWidget* parent) : QWidget(parent) {
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("edit"));
    FButton = new QToolButton(this);
    FButton->setObjectName(QStringLiteral("browse"));
    FButton->setText(QStringLiteral("…"));
    FButton->setFocusPolicy(Qt::StrongFocus);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    lay->addWidget(FEdit, 1);
    lay->addWidget(FButton);
    setFocusProxy(FEdit);
    connect(FButton, &QToolButton::clicked, this, [this] { RunDialog(); });
}

QString TFileNameEdit::FileName() const {
    return FEdit->text();
}

void TFileNameEdit::SetFileName(const QString& fileName) {
    FEdit->setText(fileName);
}

bool TFileNameEdit::RunDialog() {
    bool chosen = false;
    OvRunGuarded([&] {
        auto* form = qobject_cast<TFormBase*>(window());
        TOvPersistencia* persist = form ? form->Persistencia() : nullptr;
        TOvFileDialog dlg = Dialog;
        dlg.FileName = FileName();
        dlg.InitialDir = PrepareFileNameEdit(FileName(), persist, Dialog.InitialDir);
        if (!OvRunFileDialog(window(), dlg) || dlg.FileName.trimmed().isEmpty()) return true;
        SetFileName(dlg.FileName);
        RememberFileNameEdit(dlg.FileName, persist);
        chosen = true;
        return true;
    });
    if (chosen) Q_EMIT FileChosen(FileName());
    return chosen;
}
