#pragma once
// A modal read-only viewer for help texts.
#include "forms/fformbase.h"

class QPlainTextEdit;

class TFormInfoMemo : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormInfoMemo(QWidget* parent = nullptr);

    QPlainTextEdit* memoHelp = nullptr;

    // Spanish source texts, translated when the viewer is shown.
    void SetDynamicTexts(const QString& caption, const QString& message);

protected:
    void DoShow() override;

private:
    QString FPendingCaption, FPendingMessage;
};

void ShowFormInfoMemo(QWidget* owner, const QString& caption, const QString& message);
void ShowFormInfoMemoTR(QWidget* owner, const QString& caption, const QString& message);
