/*
 * Builds and runs the modal error report window. ShowExceptionReportForm creates the window,
 * LoadContent keeps the application name, mail body, support address and attachment name and
 * content in fields and puts the ready-made display text into the read-only box, and OvExecModal
 * runs it. The send button hands those stored fields to OvErrorReportSend and shows any error text
 * it returns. The end button asks first and then calls OvErrorReportFinalize. DoShow runs after
 * the base form's own show step to size the two bottom buttons.
 */
#include "forms/uerrorreport_form.h"

#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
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

namespace {
// Turns a size given at design scale into pixels for the current screen; every margin, spacing and
// minimum in this window goes through it.
int px(int design) {
    return OvScalePxFromDesign(design);
}
} // namespace

TbtnFinalizar::TbtnFinalizar(QWidget* parent) : TFormBaseSalir(parent) {
    setObjectName(QStringLiteral("btnFinalizar"));
    setWindowTitle(TranslateTR(QStringLiteral("Error")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignClientSize(720, 586);
    SetDesignMinimumSize(560, 360);

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(px(16), px(8), px(16), 0);
    lay->setSpacing(px(8));
    lblHint = new QLabel(ClientArea());
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);
    // Plain text format shows the translated hint literally, so characters that look like markup
    // are not read as rich text.
    lblHint->setTextFormat(Qt::PlainText);
    lblHint->setText(TranslateTR(QStringLiteral("Se ha producido un error. Al enviar a soporte se adjuntará "
                                                "un informe técnico cifrado. No se muestran "
                                                "datos internos en pantalla.")));
    lblHint->setMinimumHeight(px(48));
    lay->addWidget(lblHint);

    memoReport = new QPlainTextEdit(ClientArea());
    memoReport->setObjectName(QStringLiteral("memoReport"));
    memoReport->setReadOnly(true);
    // Without wrapping, each report line, such as one back-trace frame, stays on one row, and the
    // horizontal bar appears for long ones.
    memoReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoReport->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(9);
    memoReport->setFont(mono);
    ApplyReadonlyEditColor(memoReport);
    // Stretch factor 1 gives the report box all the height that the hint and the action row do not
    // take when the window grows.
    lay->addWidget(memoReport, 1);

    pnlActions = new QWidget(ClientArea());
    pnlActions->setObjectName(QStringLiteral("pnlActions"));
    pnlActions->setMinimumHeight(px(58));
    auto* actions = new QHBoxLayout(pnlActions);
    actions->setContentsMargins(0, px(5), 0, px(5));
    btnEnviar =
        new QPushButton(TranslateTR(QStringLiteral("Enviar información al soporte técnico")), pnlActions);
    btnEnviar->setObjectName(QStringLiteral("btnEnviar"));
    // With auto-default off, a button does not become the default when it takes the focus, so
    // pressing Enter neither sends the mail nor opens the end prompt.
    btnEnviar->setAutoDefault(false);
    StyleSupportMailButton(btnEnviar);
    btSalir1 = new QPushButton(TranslateTR(QStringLiteral("&Finalizar aplicación")), pnlActions);
    btSalir1->setObjectName(QStringLiteral("btSalir1"));
    btSalir1->setAutoDefault(false);
    actions->addWidget(btnEnviar);
    // The stretch keeps the send button at the left edge and the end button at the right edge.
    actions->addStretch(1);
    actions->addWidget(btSalir1);
    lay->addWidget(pnlActions);

    // Passing this as the context ties both connections to the form, so they go away when it is
    // destroyed.
    connect(btnEnviar, &QPushButton::clicked, this, [this] { btnEnviarClick(); });
    connect(btSalir1, &QPushButton::clicked, this, [this] { btnFinalizarClick(); });
}

void TbtnFinalizar::DoShow() {
    TFormBaseSalir::DoShow();
    // Designed 403 and 200 wide; never narrower than their captions.
    btnEnviar->setMinimumWidth(std::max({px(403), btnEnviar->minimumWidth(), btnEnviar->sizeHint().width()}));
    btSalir1->setMinimumWidth(std::max(px(200), btSalir1->sizeHint().width()));
    // Fitting gives each button the row height or what its content needs: the two bottom buttons
    // and the bar's Salir share the tallest of them.
    int h = btSalir->height();
    for (QPushButton* b : {btnEnviar, btSalir1})
        h = std::max({h, b->minimumHeight(), b->sizeHint().height()});
    // A fixed height stops the layout from giving the two buttons different heights later.
    for (QPushButton* b : {btnEnviar, btSalir1})
        b->setFixedHeight(h);
}

// Has to run before the window is shown, since the send click only uses what is stored here. The
// title reads, for example, "App — Error", with the word translated.
void TbtnFinalizar::LoadContent(const QString& appName, const QString& displayText, const QString& mailBody,
                                const QString& supportMail, const QString& attachFileName,
                                const QString& attachContent) {
    FAppName = appName;
    FMailBody = mailBody;
    FSupportMail = supportMail;
    FAttachFileName = attachFileName;
    FAttachContent = attachContent;
    setWindowTitle(appName + QStringLiteral(" — ") + TranslateTR(QStringLiteral("Error")));
    memoReport->setPlainText(displayText);
    // Moving the cursor to the start makes the box open at the summary's first line.
    QTextCursor c = memoReport->textCursor();
    c.movePosition(QTextCursor::Start);
    memoReport->setTextCursor(c);
}

void TbtnFinalizar::FormShow() {
    // With the focus on the report box, the keys scroll the text and neither action button holds
    // the focus.
    memoReport->setFocus();
}

void TbtnFinalizar::btnEnviarClick() {
    QString err;
    // On success nothing is shown and the window stays open, so the user can still end the program
    // afterwards.
    if (!OvErrorReportSend(FAppName, FMailBody, FSupportMail, FAttachFileName, FAttachContent, err))
        ShowMessageTR(err);
}

void TbtnFinalizar::btnFinalizarClick() {
    const QString msg = TranslateTR(QStringLiteral("¿Desea finalizar de inmediato la aplicación?")) +
                        QStringLiteral("\r\n\r\n") +
                        TranslateTR(QStringLiteral("Los datos no guardados podrían perderse."));
    // Cancelling returns and leaves the window open.
    if (!ShowFormConfirm(this, QStringLiteral("Finalizar aplicación"), msg, QStringLiteral("&Finalizar"),
                         QStringLiteral("&Cancelar")))
        return;
    // With the default exit hook this call ends the process and does not return.
    OvErrorReportFinalize();
}

void ShowExceptionReportForm(const QString& appName, const QString& displayText, const QString& mailBody,
                             const QString& supportMail, const QString& attachFileName,
                             const QString& attachContent) {
    // The window lives on the stack with no parent, so it is destroyed as soon as the modal run
    // returns.
    TbtnFinalizar form(nullptr);
    form.LoadContent(appName, displayText, mailBody, supportMail, attachFileName, attachContent);
    OvExecModal(&form);
}
