#pragma once
// A file-name edit with a browse button. Its dialog runs through the prompt seam, opens in the
// folder that the owning base form remembers (or the current file's folder) and remembers the
// folder of the chosen file in that form's store.
#include "forms/uprompt.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

class TFileNameEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFileNameEdit(QWidget* parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString& fileName);
    QLineEdit* Edit() const { return FEdit; }
    QToolButton* Button() const { return FButton; }

    // What the browse button asks for (the file name is filled in when it runs).
    TOvFileDialog Dialog;

    // Runs the dialog; true when a file was chosen (it becomes the edit's text). An exception raised
    // meanwhile goes to the error report and the edit keeps its text.
    bool RunDialog();

Q_SIGNALS:
    void FileChosen(const QString& fileName);

private:
    QLineEdit* FEdit = nullptr;
    QToolButton* FButton = nullptr;
};
