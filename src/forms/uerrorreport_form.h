/*
 * Declares the report window. Its widgets are public members created by the constructor. The five
 * strings that LoadContent stores are read back by the getters and used by the send click. The
 * DoShow and FormShow hooks of the base form set the button sizes and the starting focus.
 */
#pragma once
// The error report window: the public summary, "send to support" and "end the program now".
#include "forms/fformbase.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TbtnFinalizar : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TbtnFinalizar(QWidget* parent = nullptr);

    QLabel* lblHint = nullptr;
    QPlainTextEdit* memoReport = nullptr;
    QWidget* pnlActions = nullptr;
    QPushButton* btnEnviar = nullptr;
    QPushButton* btSalir1 = nullptr;

    void LoadContent(const QString& appName, const QString& displayText, const QString& mailBody,
                     const QString& supportMail, const QString& attachFileName, const QString& attachContent);
    void btnEnviarClick();
    void btnFinalizarClick();

    // Read-only access to the values LoadContent stored; they stay empty until it runs.
    QString MailBody() const { return FMailBody; }
    QString SupportMail() const { return FSupportMail; }
    QString AttachFileName() const { return FAttachFileName; }
    QString AttachContent() const { return FAttachContent; }

protected:
    void DoShow() override;
    void FormShow() override;

private:
    QString FAppName, FMailBody, FSupportMail, FAttachFileName, FAttachContent;
};
