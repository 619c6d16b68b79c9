#include "forms/uerrorreport_form.h"

#include "forms/ovbitbtnicons.h"
#include "forms/udialogs.h"
#include "forms/uerrorreport.h"
#include "forms/uprompt.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TbtnFinalizar::TbtnFinalizar(QWidget* parent) : TFormBaseSalir(parent) {
    setObjectName(QStringLiteral("btnFinalizar"));
    setWindowTitle(TranslateTR(QStringLiteral("Error")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(720, 586);
    setMinimumSize(560, 360);

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(16, 8, 16, 0);
    lblHint = new QLabel(ClientArea());
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);
    lblHint->setTextFormat(Qt::PlainText);
    lblHint->setText(TranslateTR(QStringLiteral("Se ha producido un error. Al enviar a soporte se adjuntará "
                                                "un informe técnico cifrado. No se muestran "
                                                "datos internos en pantalla.")));
    lblHint->setMinimumHeight(48);
    lay->addWidget(lblHint);

    memoReport = new QPlainTextEdit(ClientArea());
    memoReport->setObjectName(QStringLiteral("memoReport"));
    memoReport->setReadOnly(true);
    memoReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(9);
    memoReport->setFont(mono);
    ApplyReadonlyEditColor(memoReport);
    lay->addWidget(memoReport, 1);

    pnlActions = new QWidget(ClientArea());
    pnlActions->setObjectName(QStringLiteral("pnlActions"));
    pnlActions->setFixedHeight(58);
    auto* actions = new QHBoxLayout(pnlActions);
    actions->setContentsMargins(0, 5, 0, 5);
    btnEnviar =
        new QPushButton(TranslateTR(QStringLiteral("Enviar información al soporte técnico")), pnlActions);
    btnEnviar->setObjectName(QStringLiteral("btnEnviar"));
    btnEnviar->setAutoDefault(false);
    StyleSupportMailButton(btnEnviar);
    // 403 wide as designed, narrower (down to its caption) in a small window rather than under
    // the other button.
    btnEnviar->setMinimumSize(std::min(403, btnEnviar->sizeHint().width()), 40);
    btnEnviar->setMaximumWidth(std::max(403, btnEnviar->sizeHint().width()));
    btnEnviar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btSalir1 = new QPushButton(TranslateTR(QStringLiteral("&Finalizar aplicación")), pnlActions);
    btSalir1->setObjectName(QStringLiteral("btSalir1"));
    btSalir1->setAutoDefault(false);
    btSalir1->setMinimumSize(200, 40);
    actions->addWidget(btnEnviar, 4);
    actions->addStretch(1);
    actions->addWidget(btSalir1);
    lay->addWidget(pnlActions);

    connect(btnEnviar, &QPushButton::clicked, this, [this] { btnEnviarClick(); });
    connect(btSalir1, &QPushButton::clicked, this, [this] { btnFinalizarClick(); });
}

void TbtnFinalizar::LoadContent(const QString& appName, const QString& displayText, const QString& mailBody,
                                const QString& supportMail, const QString& attachFileName,
                                const QString& attachContent) {
    FAppName = appName;
    FMailBody = mailBody;
    FSupportMail = supportMail;
    FAttachFileName = attachFileName;
    FAttachContent = attachContent;
    setWindowTitle(appName + QStringLiteral(" — Error"));
    memoReport->setPlainText(displayText);
    QTextCursor c = memoReport->textCursor();
    c.movePosition(QTextCursor::Start);
    memoReport->setTextCursor(c);
}

void TbtnFinalizar::FormShow() {
    memoReport->setFocus();
}

void TbtnFinalizar::btnEnviarClick() {
    QString err;
    if (!OvErrorReportSend(FAppName, FMailBody, FSupportMail, FAttachFileName, FAttachContent, err))
        ShowMessageTR(err);
}

void TbtnFinalizar::btnFinalizarClick() {
    const QString msg = TranslateTR(QStringLiteral("¿Desea finalizar de inmediato la aplicación?")) +
                        QStringLiteral("\r\n\r\n") +
                        TranslateTR(QStringLiteral("Los datos no guardados podrían perderse."));
    if (!ShowFormConfirm(this, QStringLiteral("Finalizar aplicación"), msg, QStringLiteral("Finalizar"),
                         QStringLiteral("Cancelar")))
        return;
    OvErrorReportFinalize();
}

void ShowExceptionReportForm(const QString& appName, const QString& displayText, const QString& mailBody,
                             const QString& supportMail, const QString& attachFileName,
                             const QString& attachContent) {
    TbtnFinalizar form(nullptr);
    form.LoadContent(appName, displayText, mailBody, supportMail, attachFileName, attachContent);
    OvExecModal(&form);
}
