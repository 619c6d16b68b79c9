// The settings dialog's window: it shows TAjustesModel and forwards the buttons to it.
#include "workspace/uajustes.h"

#include "base/uconfig.h"
#include "forms/ovdpiscale.h"
#include "forms/ubusy.h"
#include "forms/udialogs.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uilang_forms.h"
#include "forms/uprogress.h"
#include "forms/uprompt.h"
#include "link/udongle.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <memory>

namespace {

// Also the most characters each password field accepts, including the export and import password
// fields.
constexpr int kMaxPasswordChars = 64;

// Converts a size given at design scale into pixels for the current scaling.
int px(int design) {
    return OvScalePxFromDesign(design);
}

// Shows a path on one line; a path too long for the room is shortened in the middle and shown whole
// in the tool tip.
class TPathLabel : public QLabel {
public:
    // The Ignored horizontal policy keeps a long path from widening the dialog; the label takes
    // whatever width the layout gives and elides to it.
    explicit TPathLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void SetPath(const QString& path) {
        FPath = path;
        // Forced rich text with the path escaped: a path is never read as markup.
        setToolTip(QStringLiteral("<qt>%1</qt>").arg(path.toHtmlEscaped()));
        // The visible text depends on the current width, so it is recomputed here and on every
        // resize.
        Elide();
    }
    QString Path() const { return FPath; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        Elide();
    }

private:
    // The width is clamped to at least 1, so a label that has not been laid out yet still gets
    // elided text.
    void Elide() { setText(fontMetrics().elidedText(FPath, Qt::ElideMiddle, std::max(width(), 1))); }
    QString FPath;
};

// Every password field shares this setup: masked echo and the same length cap.
QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(kMaxPasswordChars);
    return e;
}

// A caption label with a buddy passes its & mnemonic to the buddy field; plain text keeps captions
// from being read as markup.
QLabel* captionLabel(const QString& text, QWidget* parent, const char* name, QWidget* buddy = nullptr) {
    auto* l = OvCaption(new QLabel(text, parent));
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    if (buddy) l->setBuddy(buddy);
    return l;
}

// A command button with room around its caption, whatever the caption's language.
class TCommandButton : public QPushButton {
public:
    // Without auto-default, the button does not become the dialog's default button when it takes
    // focus, so Enter is left to whatever OvSetEnterAction assigns.
    TCommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setAutoDefault(false);
    }
    QSize sizeHint() const override { return padded(QPushButton::sizeHint()); }
    QSize minimumSizeHint() const override { return padded(QPushButton::minimumSizeHint()); }

private:
    // Widens the base hint by the padding on both sides plus 8 design pixels, and keeps the height
    // at least one design row.
    static QSize padded(const QSize& s) {
        return QSize(s.width() + px(2 * C_TEXT_PAD + 8), std::max(s.height(), px(C_OV_ROW_HEIGHT_DESIGN)));
    }
};

QPushButton* commandButton(const QString& text, QWidget* parent, const char* name) {
    auto* b = OvCaption(new TCommandButton(text, parent));
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QGroupBox* groupBox(const QString& title, QWidget* parent, const char* name) {
    auto* g = OvCaption(new QGroupBox(title, parent));
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

} // namespace

// Delegates to the other constructor with the process-wide vault.
TFormAjustes::TFormAjustes(QWidget* parent) : TFormAjustes(Vault, parent) {}

TFormAjustes::TFormAjustes(TVaultDB& db, QWidget* parent) : TFormBaseEdit(parent), FModel(db) {
    OvCaption(this);
    setWindowTitle(QStringLiteral("Zandor Manager — Ajustes"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignMinimumSize(480, 640);
    // BuildLayout must run first, because FormCreate fills in widgets that BuildLayout creates.
    BuildLayout();
    FormCreate();
}

TFormAjustes::~TFormAjustes() {
    // Closes any progress window that is still open, so that none outlives the dialog.
    CloseXmlProgress();
}

void TFormAjustes::BuildLayout() {
    QWidget* client = ClientArea();
    auto* root = new QVBoxLayout(client);
    const int m = px(16);
    root->setContentsMargins(m, px(12), m, m);
    root->setSpacing(px(12));

    // Vault password.
    grpClave = groupBox(QStringLiteral("Clave de la base de datos"), client, "grpClave");
    edtNew1 = passwordEdit(grpClave, "edtNew1");
    edtNew2 = passwordEdit(grpClave, "edtNew2");
    lblNew1 = OvCaptionCtx("contraseña", captionLabel(QStringLiteral(OV_TRC("contraseña", "&Nueva clave")),
                                                      grpClave, "lblNew1", edtNew1));
    lblNew2 = captionLabel(QStringLiteral("&Repetir nueva clave"), grpClave, "lblNew2", edtNew2);
    btnCambiarClave = commandButton(QStringLiteral("Cambiar c&lave"), grpClave, "btnCambiarClave");
    OvSetEnterAction(btnCambiarClave);
    lblInfo1 = captionLabel(QStringLiteral("Base de datos:"), grpClave, "lblInfo1");
    lblInfo = new TPathLabel(grpClave);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    auto* gc = new QGridLayout(grpClave);
    gc->setHorizontalSpacing(px(12));
    gc->setVerticalSpacing(px(8));
    gc->addWidget(lblNew1, 0, 0);
    gc->addWidget(edtNew1, 0, 1);
    gc->addWidget(lblNew2, 1, 0);
    gc->addWidget(edtNew2, 1, 1);
    gc->addWidget(btnCambiarClave, 2, 1, Qt::AlignRight);
    gc->addWidget(lblInfo1, 3, 0);
    gc->addWidget(lblInfo, 3, 1);
    gc->setColumnStretch(1, 1);
    root->addWidget(grpClave);

    // Default of new key entries.
    grpClavesNuevas = groupBox(QStringLiteral("Claves nuevas"), client, "grpClavesNuevas");
    chkDefaultEnviarEnter =
        OvCaption(new QCheckBox(QString::fromUtf8(rsDefaultEnviarEnter), grpClavesNuevas));
    chkDefaultEnviarEnter->setObjectName(QStringLiteral("chkDefaultEnviarEnter"));
    auto* gn = new QVBoxLayout(grpClavesNuevas);
    gn->addWidget(chkDefaultEnviarEnter);
    root->addWidget(grpClavesNuevas);

    // XML copy.
    grpXml = groupBox(QStringLiteral("Copia XML de la base de datos"), client, "grpXml");
    // Marked for the catalogues by hand: the "=" keeps it out of the scan of plain literals.
    lblXmlPassword = captionLabel(
        QString::fromUtf8(QT_TR_NOOP("Clave de cifrado AES (vacío = sin cifrar; mín. 6 caracteres)")), grpXml,
        "lblXmlPassword");
    lblXmlPassword->setWordWrap(true);
    edtXmlPassword = passwordEdit(grpXml, "edtXmlPassword");
    edtXmlPassword2 = passwordEdit(grpXml, "edtXmlPassword2");
    lblXmlPassword3 =
        captionLabel(QStringLiteral("Clave &de exportación"), grpXml, "lblXmlPassword3", edtXmlPassword);
    lblXmlPassword2 = captionLabel(QStringLiteral("Re&petir clave de exportación"), grpXml, "lblXmlPassword2",
                                   edtXmlPassword2);
    btnExportXml = commandButton(QStringLiteral("E&xportar XML…"), grpXml, "btnExportXml");
    OvSetEnterAction(btnExportXml);
    btnImportXml = commandButton(QStringLiteral("&Importar XML…"), grpXml, "btnImportXml");
    auto* gx = new QGridLayout(grpXml);
    gx->setHorizontalSpacing(px(12));
    gx->setVerticalSpacing(px(8));
    gx->addWidget(lblXmlPassword, 0, 0, 1, 2);
    gx->addWidget(lblXmlPassword3, 1, 0);
    gx->addWidget(edtXmlPassword, 1, 1);
    gx->addWidget(lblXmlPassword2, 2, 0);
    gx->addWidget(edtXmlPassword2, 2, 1);
    auto* xmlButtons = new QHBoxLayout;
    xmlButtons->setSpacing(px(12));
    xmlButtons->addStretch(1);
    xmlButtons->addWidget(btnExportXml);
    xmlButtons->addWidget(btnImportXml);
    gx->addLayout(xmlButtons, 3, 0, 1, 2);
    gx->setColumnStretch(1, 1);
    root->addWidget(grpXml);

    // Dongle.
    grpDongle = groupBox(QStringLiteral("Dispositivo Zandor"), client, "grpDongle");
    lblDongleHint =
        captionLabel(QStringLiteral("USB: consulta de versión del dongle conectado (protocolo PROV1)."),
                     grpDongle, "lblDongleHint");
    lblDongleHint->setWordWrap(true);
    btnFwVersion = commandButton(QStringLiteral("&Versión del dispositivo"), grpDongle, "btnFwVersion");
    auto* gd = new QVBoxLayout(grpDongle);
    gd->setSpacing(px(8));
    gd->addWidget(lblDongleHint);
    gd->addWidget(btnFwVersion, 0, Qt::AlignRight);
    root->addWidget(grpDongle);
    root->addStretch(1);

    // Fixes keyboard order to follow the groups from top to bottom, whatever order the widgets
    // were created in.
    setTabOrder(edtNew1, edtNew2);
    setTabOrder(edtNew2, btnCambiarClave);
    setTabOrder(btnCambiarClave, chkDefaultEnviarEnter);
    setTabOrder(chkDefaultEnviarEnter, edtXmlPassword);
    setTabOrder(edtXmlPassword, edtXmlPassword2);
    setTabOrder(edtXmlPassword2, btnExportXml);
    setTabOrder(btnExportXml, btnImportXml);
    setTabOrder(btnImportXml, btnFwVersion);

    // With this as the context object, each connection ends when the dialog is destroyed.
    connect(btnCambiarClave, &QPushButton::clicked, this, [this] { btnCambiarClaveClick(); });
    connect(btnExportXml, &QPushButton::clicked, this, [this] { btnExportXmlClick(); });
    connect(btnImportXml, &QPushButton::clicked, this, [this] { btnImportXmlClick(); });
    connect(btnFwVersion, &QPushButton::clicked, this, [this] { btnFwVersionClick(); });
}

void TFormAjustes::FormCreate() {
    FProgTitle.clear();
    // lblInfo is always created as a TPathLabel in BuildLayout, and this cast depends on that.
    static_cast<TPathLabel*>(lblInfo)->SetPath(FModel.VaultInfoText());
    chkDefaultEnviarEnter->setChecked(LoadDefaultEnviarEnter());
    // The layout's own needs decide the first size; a remembered size replaces it when shown.
    resize(sizeHint().expandedTo(minimumSize()));
}

void TFormAjustes::FormShow() {
    edtNew1->setFocus();
}

void TFormAjustes::btAceptarClick() {
    // While a command runs, Aceptar does nothing, so the dialog cannot close in the middle of it.
    if (Busy()) return;
    // A value that could not be stored keeps the dialog open with what was chosen.
    QString err;
    // The send-Enter default is the only value that waits for Aceptar; the other commands have
    // already taken effect.
    if (!SaveDefaultEnviarEnter(chkDefaultEnviarEnter->isChecked(), &err)) {
        MostrarErrorValidacion(this, FormatTR(QStringLiteral("Los ajustes no se pudieron guardar: %s"), err));
        return;
    }
    TFormBaseEdit::btAceptarClick();
}

void TFormAjustes::btnCambiarClaveClick() {
    if (Busy()) return;
    TOvValidar v;
    const QString nueva = edtNew1->text();
    FModel.ValidarCambiarClave(nueva, edtNew2->text(), v);
    // Validation comes before the busy state, so findings are shown without a busy window in front
    // of them.
    if (ValidacionesImpidenContinuar(this, &v)) return;
    TOvBusyCommand busy(this);
    // The command stops if the busy state could not be entered.
    if (!busy.Started()) return;
    QString err;
    const bool ok = FModel.CambiarClave(nueva, err);
    // The busy state ends before any message box, so the message is not shown beneath a busy
    // window.
    busy.End();
    if (ok) {
        // Only a successful change clears the fields; after a failure, what was typed stays.
        edtNew1->clear();
        edtNew2->clear();
        MostrarAvisoValidacion(this, TranslateTR(QStringLiteral("Clave cambiada correctamente.")));
    } else {
        MostrarErrorValidacion(this, TranslateTR(err));
    }
}

void TFormAjustes::RunXmlCommand(TOvBusyCommand& busy, const QString& title, const QString& doneMsg,
                                 const std::function<bool(QString&, const TVaultXmlProgressProc&)>& run,
                                 const std::function<QStringList()>& doneNotes) {
    // Set before run: OnVaultXmlProgress creates its windows with this title the first time it is
    // called.
    FProgTitle = title;
    QString err;
    // run is called synchronously, so references captured by the caller's lambda stay valid for
    // the whole call.
    const bool ok = run(
        err, [this](int done, int total, const QString& status) { OnVaultXmlProgress(done, total, status); });
    // Before the message: a progress window stays on top and would cover it.
    CloseXmlProgress();
    busy.End();
    if (!ok) {
        MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    TOvValidar done;
    done.AddAlert(TranslateTR(doneMsg));
    // Only the export passes doneNotes, and each note becomes its own alert line after the
    // completion message.
    if (doneNotes)
        for (const QString& note : doneNotes())
            done.AddAlert(note);
    MostrarValidaciones(this, &done);
}

void TFormAjustes::btnExportXmlClick() {
    if (Busy()) return;
    TOvValidar v;
    // Validation comes before the file dialog, so a bad or mismatched password never asks for a
    // file. The returned text, not the raw field, is the password used for the export.
    const QString clave = FModel.ValidarExportXml(edtXmlPassword->text(), edtXmlPassword2->text(), v);
    if (ValidacionesImpidenContinuar(this, &v)) return;
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdSave;
    dlg.Title = TranslateTR(QStringLiteral("Exportar XML"));
    dlg.Filter =
        TranslateTR(QStringLiteral("Exportación XML Zandor (*.zdmx.xml)|*.zdmx.xml|XML (*.xml)|*.xml"));
    dlg.DefaultExt = QString::fromLatin1(C_XML_FILE_EXT);
    dlg.OverwritePrompt = true;
    // A cancelled file dialog ends the command with nothing changed.
    if (!ExecuteFileDialog(&dlg, this)) return;
    TOvBusyCommand busy(this);
    if (!busy.Started()) return;
    RunXmlCommand(
        busy, QStringLiteral("Exportar XML"), QStringLiteral("Exportación XML completada."),
        [&](QString& err, const TVaultXmlProgressProc& progress) {
            // Captures dlg and clave by reference; this holds because RunXmlCommand returns before
            // they go out of scope.
            return FModel.ExportXml(dlg.FileName, clave, err, progress);
        },
        [this] { return FModel.ExportLeftOutNotes(); });
}

void TFormAjustes::btnImportXmlClick() {
    if (Busy()) return;
    TOvValidar v;
    // Only one import password is read; the repeat field is used for exports only.
    const QString clave = FModel.ValidarImportXml(edtXmlPassword->text(), v);
    if (ValidacionesImpidenContinuar(this, &v)) return;
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdOpen;
    dlg.Title = TranslateTR(QStringLiteral("Importar XML"));
    dlg.Filter = TranslateTR(QStringLiteral("Exportación XML Zandor (*.zdmx.xml;*.xml)|*.zdmx.xml;*.xml"));
    if (!ExecuteFileDialog(&dlg, this)) return;
    TOvBusyCommand busy(this);
    if (!busy.Started()) return;
    // The file may be large or slow to read: it is read behind the busy window, with Cancel.
    QByteArray bytes;
    QString err;
    bool read = false;
    // The read runs inside RunWait, and the lambda's captures of bytes, err and read are filled
    // before RunWait returns.
    const bool waited = busy.RunWait(
        QStringLiteral("Importar XML"), QStringLiteral("Leyendo fichero de importación…"),
        [&] {
            read =
                TAjustesModel::ReadImportFile(dlg.FileName, bytes, err, [] { return IsProgressCancelled(); });
        },
        true);
    if (!waited || !read) {
        // The bytes read are scrubbed on every failure path before returning.
        WipeBytes(bytes);
        busy.End();
        // No message for a cancelled read, which leaves err empty, or when the dialog is gone,
        // since this would be shown on it.
        if (waited && busy.OwnerAlive() && !err.isEmpty()) MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    // If the dialog was closed during the wait, nothing more is done that would touch it.
    if (!busy.OwnerAlive()) return;
    RunXmlCommand(busy, QStringLiteral("Importar XML"), QStringLiteral("Importación XML completada."),
                  [&](QString& e, const TVaultXmlProgressProc& progress) {
                      // The model clears the buffer once the import has used it.
                      return FModel.ImportXmlBytes(bytes, clave, e, progress);
                  });
}

void TFormAjustes::btnFwVersionClick() {
    if (Busy()) return;
    TOvBusyCommand busy(this);
    if (!busy.Started()) return;
    TDongleProbeResult r;
    const bool ok = ProbeDongleFirmware(r, this);
    // Ends the busy state before the dialog's survival is checked and before any message is shown.
    busy.End();
    if (!busy.OwnerAlive()) return;
    if (ok) {
        ShowMessageTR(TAjustesModel::DongleInfoText(r));
        return;
    }
    const QString err = TAjustesModel::DongleErrorText(r);
    // A cancelled query, or one with no message, ends silently.
    if (!err.isEmpty()) ShowMessageTR(err);
}

void TFormAjustes::OnVaultXmlProgress(int done, int total, const QString& status) {
    // A negative total means the size is not yet known: any bar is closed and the spinner is shown
    // or updated.
    if (total < 0) {
        if (FProgDet) {
            FProgDet->CloseProgress();
            // Deleting through data() makes the QPointer null, so the checks below see that the
            // window is gone.
            delete FProgDet.data();
        }
        if (FProgInd) {
            FProgInd->SetMessage(status);
        } else {
            FProgInd = new TFormProgressIndeterminado(this, FProgTitle, status, false);
            FProgInd->show();
            FProgInd->repaint();
        }
    } else {
        if (FProgInd) {
            FProgInd->CloseProgress();
            delete FProgInd.data();
        }
        // A new total starts a new bar: a phase of 50 steps followed by one of 200 closes the
        // first bar and opens one sized for 200.
        if (FProgDet && FProgDetTotal != total) {
            FProgDet->CloseProgress();
            delete FProgDet.data();
        }
        if (!FProgDet) {
            FProgDet = new TFormProgress(this, FProgTitle, status, false, total);
            FProgDetTotal = total;
            FProgDet->show();
            // repaint draws the new window at once, because the work runs on this thread between
            // progress calls.
            FProgDet->repaint();
        }
        FProgDet->SetMessage(status);
        FProgDet->SetProgress(done);
    }
    // Lets the progress windows repaint and respond while the export or import keeps this thread
    // busy.
    QCoreApplication::processEvents();
}

void TFormAjustes::CloseXmlProgress() {
    if (FProgDet) {
        FProgDet->CloseProgress();
        delete FProgDet.data();
    }
    if (FProgInd) {
        FProgInd->CloseProgress();
        delete FProgInd.data();
    }
    // Reset, so the next command's first total always opens a new bar.
    FProgDetTotal = -1;
}

bool TFormAjustes::Busy() const {
    // The busy state is looked up for this widget, not kept in the dialog.
    return TOvBusyCommand::IsBusy(this);
}

bool TFormAjustes::CloseQuery() {
    // Refuses to close while a command runs, for whichever way a close is requested.
    return !Busy();
}

bool TFormAjustes::DoEscapeKey() {
    // Returns true without reaching the base handling, so Escape does nothing while a command
    // runs.
    if (Busy()) return true;
    return TFormBaseEdit::DoEscapeKey();
}

bool ShowAppSettingsDialog(bool& changed) {
    changed = false;
    auto f = std::make_unique<TFormAjustes>();
    // The dialog is run in the application's language; only mrOk counts as Aceptar.
    const bool ok = OvExecModalInAppLanguage(f.get()) == mrOk;
    // Read whatever the result, because an import succeeds as soon as its button is pressed, even
    // if the dialog is then cancelled.
    changed = f->VaultDataChanged();
    return ok;
}
