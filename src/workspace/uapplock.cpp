/*
 * Runs the first window, where the user opens an existing vault file or creates a new one. Plain
 * functions make the decisions: which path is proposed first, and SubmitVaultStart's ordered
 * checks followed by open or create. The form only gathers input, shows the outcome and remembers
 * the path on success. The state the pieces share is the global Vault: every failure closes it,
 * success leaves it open, and CloseQuery lets an OK close the form only while it stays open.
 * EnsureVaultAccess closes any open vault, runs the form modally and reports whether a vault ended
 * open.
 */
#include "workspace/uapplock.h"

#include "appsvc/fformovacercade.h"
#include "appsvc/ovapp.h"
#include "appsvc/uapptaskbar.h"
#include "base/ovpickedfile.h"
#include "base/uconfig.h"
#include "base/uilang.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uclipboard.h"
#include "forms/ufilenameedit.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/uglyphs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

// ---------------------------------------------------------------- decisions

QString VaultStartInitialPath(const QString& cmdLine, const QString& formStored,
                              const QString& settingsStored, bool* fromCmdLine) {
    // Reset first, so the caller reads true only when the command line supplied the path.
    if (fromCmdLine) *fromCmdLine = false;
    const QString cmd = cmdLine.trimmed();
    if (!cmd.isEmpty()) {
        if (fromCmdLine) *fromCmdLine = true;
        return cmd;
    }
    // A non-empty command line wins. Otherwise the form's stored path is used, then the settings'
    // path. If all three are empty, the result is empty and the form shows no path.
    return !formStored.isEmpty() ? formStored : settingsStored;
}

QString VaultPathWithDefaultExtension(const QString& path) {
    // QFileInfo's suffix comes from the file name only. "cuentas" gets C_VAULT_FILE_EXT appended,
    // while "cuentas.db" is kept as it is.
    if (QFileInfo(path).suffix().isEmpty()) return path + QString::fromLatin1(C_VAULT_FILE_EXT);
    return path;
}

TVaultStartResult SubmitVaultStart(TVaultDB& vault, bool createMode, const QString& pathText,
                                   const QString& password, const QString& repetition) {
    TVaultStartResult r;
    // The path is trimmed once here; this trimmed text is what gets checked, opened and reported
    // back.
    r.Path = pathText.trimmed();
    // Each failure goes through here, so the vault ends closed even after a half-done open or
    // create. A blank message becomes the generic C_MSG_VAULT_OPEN_FAILED. The returned copy keeps
    // r.Path as it stood at the failure.
    auto fail = [&](const QString& msg) {
        vault.CloseVault();
        r.Ok = false;
        r.Message = msg.trimmed().isEmpty() ? QString::fromUtf8(C_MSG_VAULT_OPEN_FAILED) : msg.trimmed();
        return r;
    };
    if (r.Path.isEmpty()) return fail(QStringLiteral("Indique la ruta del fichero."));
    // The password itself is not trimmed: spaces count toward the minimum, measured in UTF-8
    // bytes.
    if (Utf8Len(password) < C_MIN_APP_PASS_LEN)
        return fail(
            FormatTR(QStringLiteral("La clave debe tener al menos %d caracteres."), C_MIN_APP_PASS_LEN));
    QString err;
    bool ok = false;
    if (createMode) {
        // The repetition is compared only in create mode, and only after the length check has
        // passed. This is the one failure that sets ClearPasswords.
        if (repetition != password) {
            r.ClearPasswords = true;
            return fail(QStringLiteral("Las dos claves no coinciden."));
        }
        // The extension is added before CreateVault, so the file created is the path that gets
        // reported and remembered.
        r.Path = VaultPathWithDefaultExtension(r.Path);
        ok = vault.CreateVault(r.Path, password, NewStandardUuid(), err);
    } else {
        // A folder is not a vault file either, but it does exist: that is what is said.
        if (const QString folder = PickedFolderRefusal(r.Path); !folder.isEmpty()) return fail(folder);
        // isFile rejects both missing paths and anything that is not a regular file.
        if (!QFileInfo(r.Path).isFile()) return fail(QStringLiteral("El fichero no existe."));
        ok = vault.OpenVault(r.Path, password, err);
    }
    // An OK result with the vault still closed also counts as a failure. An empty err then falls
    // back to the generic message.
    if (!ok || !vault.IsOpen()) return fail(err);
    r.Ok = true;
    // A vault also held by another instance still opens. The notice is only shown first by the
    // caller.
    if (vault.HeldByOtherInstance()) r.Notice = VaultHeldElsewhereMessage();
    return r;
}

// ---------------------------------------------------------------- the form

TFormVaultStart::TFormVaultStart(QWidget* parent) : TFormBase(parent) {
    // Builds the widgets and layouts, wires the signals, proposes the initial path, and then sets
    // the mode-dependent parts. UpdateModeUI must run last to hide the repetition in open mode.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setMinimumHeight(64);
    btnAcercaDe = OvCaption(new QToolButton(pnlTop));
    btnAcercaDe->setObjectName(QStringLiteral("btnAcercaDe"));
    btnAcercaDe->setToolTip(QStringLiteral("Acerca de"));
    btnAcercaDe->setIcon(WorkspaceGlyph(wgAcercaDe));
    btnAcercaDe->setIconSize(QSize(28, 28));
    btnAcercaDe->setMinimumSize(48, 40);
    btnAcercaDe->setAutoRaise(true);
    btnAcercaDe->setFocusPolicy(Qt::StrongFocus);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addStretch(1);
    top->addWidget(btnAcercaDe);

    lblLanguage = OvCaption(new QLabel(QStringLiteral("Idioma"), this));
    cmbLanguage = new QComboBox(this); // language names are shown as they are, in their own language
    cmbLanguage->setObjectName(QStringLiteral("cmbLanguage"));
    cmbLanguage->setMinimumWidth(280);
    cmbLanguage->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lblLanguage->setBuddy(cmbLanguage);

    rgMode = OvCaption(new QGroupBox(QStringLiteral("Acción"), this));
    rgMode->setObjectName(QStringLiteral("rgMode"));
    rbOpen = OvCaption(new QRadioButton(QString::fromUtf8(rsVaultOpenExisting), rgMode));
    rbOpen->setObjectName(QStringLiteral("rbOpen"));
    rbCreate = OvCaption(new QRadioButton(QString::fromUtf8(rsVaultCreateNew), rgMode));
    rbCreate->setObjectName(QStringLiteral("rbCreate"));
    auto* modeLay = new QVBoxLayout(rgMode);
    modeLay->addWidget(rbOpen);
    modeLay->addWidget(rbCreate);
    // Open mode is the default. Because rbCreate stays unchecked, no toggled signal fires here,
    // which is why UpdateModeUI is called explicitly at the end.
    rbOpen->setChecked(true);

    lblPath = OvCaption(new QLabel(QString::fromUtf8(rsVaultPathLabel), this));
    edtPath = new TFileNameEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    edtPath->setMinimumWidth(600);
    // The label's mnemonic focuses the inner line edit, not the composite widget.
    lblPath->setBuddy(edtPath->edit);

    lblPass1 = OvCaption(new QLabel(QStringLiteral("Clave de la base de datos"), this));
    edtPass1 = new QLineEdit(this);
    edtPass1->setObjectName(QStringLiteral("edtPass1"));
    lblPass1->setBuddy(edtPass1);
    lblPass2 = OvCaption(new QLabel(QStringLiteral("Repetir clave (solo crear)"), this));
    edtPass2 = new QLineEdit(this);
    edtPass2->setObjectName(QStringLiteral("edtPass2"));
    lblPass2->setBuddy(edtPass2);
    for (QLineEdit* e : {edtPass1, edtPass2}) {
        e->setEchoMode(QLineEdit::Password);
        // Both password edits accept at most 64 characters.
        e->setMaxLength(64);
        e->setMinimumWidth(360);
        e->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    btnOk = OvCaption(new QPushButton(QStringLiteral("Aceptar"), this));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    ApplyBitBtnIcon(btnOk, ibiAceptar);
    // This button is the one Enter triggers; btnCancel is kept from ever becoming the default
    // button.
    OvSetEnterAction(btnOk);
    btnCancel = OvCaption(new QPushButton(QStringLiteral("&Salir"), this));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    ApplyBitBtnIcon(btnCancel, ibiSalir);
    btnCancel->setAutoDefault(false);
    // Cancel closes with mrCancel, which CloseQuery turns into closing the vault and letting the
    // form go.
    OvSetButtonModalResult(btnCancel, mrCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* lay = new QVBoxLayout(this);
    // The window grows with its content when the repetition appears in create mode.
    lay->setSizeConstraint(QLayout::SetMinimumSize);
    const int m = 16;
    lay->setContentsMargins(m, 0, m, m);
    lay->setSpacing(6);
    lay->addWidget(pnlTop);
    lay->addWidget(lblLanguage);
    lay->addWidget(cmbLanguage);
    lay->addSpacing(8);
    lay->addWidget(rgMode);
    lay->addSpacing(8);
    lay->addWidget(lblPath);
    lay->addWidget(edtPath);
    lay->addSpacing(4);
    lay->addWidget(lblPass1);
    lay->addWidget(edtPass1);
    lay->addWidget(lblPass2);
    lay->addWidget(edtPass2);
    lay->addStretch(1);
    lay->addSpacing(12);
    lay->addLayout(buttons);

    // The tab order follows the visual layout, with the about button last even though it sits at
    // the top.
    setTabOrder(cmbLanguage, rbOpen);
    setTabOrder(rbOpen, rbCreate);
    setTabOrder(rbCreate, edtPath->edit);
    setTabOrder(edtPath->edit, edtPath->btnBrowse);
    setTabOrder(edtPath->btnBrowse, edtPass1);
    setTabOrder(edtPass1, edtPass2);
    setTabOrder(edtPass2, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, btnAcercaDe);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnAcercaDe, &QToolButton::clicked, this, [this] { btnAcercaDeClick(); });
    connect(rbCreate, &QRadioButton::toggled, this, [this] { UpdateModeUI(); });
    // Filling and re-selecting the list also fires this signal; FLangInit tells cmbLanguageChange
    // to ignore those.
    connect(cmbLanguage, &QComboBox::currentIndexChanged, this, [this] { cmbLanguageChange(); });

    // FormCreate.
    InitLanguageCombo();
    // The command line is read first, then the form's stored value under C_TAG_LAST_VAULT_PATH,
    // then the settings' last path. FPathFromCmdLine records whether the command line was used.
    const QString initial = VaultStartInitialPath(
        CmdLineVaultPath(), Persistencia()->ReadDataString(QString::fromLatin1(C_TAG_LAST_VAULT_PATH)),
        LoadLastVaultPath(), &FPathFromCmdLine);
    // An empty proposal leaves the path edit as it was built.
    if (!initial.isEmpty()) edtPath->SetFileName(initial);
    // The language in effect was activated at start-up; the form only needs its texts translated.
    OvTranslateWidgetTree(this);
    // Must come after the translation pass: it re-sets the radio texts, the file filter and the
    // path label.
    ApplyRgModeItems();
    // A path given on the command line always starts in open mode.
    if (FPathFromCmdLine) SetCreateMode(false);
    ApplyFormCaption();
    UpdateModeUI();
    // Shrinks or grows the window to the laid-out content before it is shown.
    adjustSize();
}

void TFormVaultStart::InitLanguageCombo() {
    // The guard is up while the list is filled, so the index changes caused by filling are not
    // taken as a choice.
    FLangInit = true;
    FillLanguageList(cmbLanguage);
    FLangInit = false;
    ShowStoredLanguage();
}

void TFormVaultStart::ShowStoredLanguage() {
    FLangInit = true;
    const int row = IndexOfLanguageCode(cmbLanguage, EffectiveAppLanguage());
    // A stored code that is missing from the list falls back to the first row.
    cmbLanguage->setCurrentIndex(row >= 0 ? row : 0);
    FLangInit = false;
}

void TFormVaultStart::ApplyRgModeItems() {
    // The mode is read before the texts change and set again afterwards, so re-translating leaves
    // the chosen mode untouched.
    const bool create = CreateMode();
    rbOpen->setText(TranslateTR(QString::fromUtf8(rsVaultOpenExisting)));
    rbCreate->setText(TranslateTR(QString::fromUtf8(rsVaultCreateNew)));
    SetCreateMode(create);
    // The vault's filter, written out so that the catalogue carries it.
    edtPath->Filter = QStringLiteral(OV_TR(
        "Base de datos Zandor Manager (*.zandordb;*.db;*.zandor)|*.zandordb;*.db;*.zandor|Todos (*.*)|*.*"));
    // The path label is re-set from its source text as well, so it follows the language in force.
    lblPath->setText(TranslateTR(QString::fromUtf8(rsVaultPathLabel)));
}

void TFormVaultStart::ApplyFormCaption() {
    QString version = GetExeFileVersion().trimmed();
    // A blank version is shown as a dash.
    if (version.isEmpty()) version = QStringLiteral("—");
    setWindowTitle(
        FormatTR(QStringLiteral("Zandor Manager — Abrir o crear base de datos — Versión: %s"), version));
}

bool TFormVaultStart::CreateMode() const {
    return rbCreate->isChecked();
}

void TFormVaultStart::SetCreateMode(bool create) {
    (create ? rbCreate : rbOpen)->setChecked(true);
}

// Open mode hides the repetition and uses an open dialog. Create mode uses a save dialog with an
// overwrite prompt and a default extension.
void TFormVaultStart::UpdateModeUI() {
    const bool create = CreateMode();
    lblPass2->setVisible(create);
    edtPass2->setVisible(create);
    edtPath->Kind = create ? TOvFileDialogKind::fdSave : TOvFileDialogKind::fdOpen;
    edtPath->OverwritePrompt = create;
    edtPath->DefaultExt = create ? QStringLiteral("zandordb") : QString();
}

// Focus goes to the path when it is empty, and to the password when a path is already proposed.
void TFormVaultStart::FormShow() {
    if (edtPath->FileName().trimmed().isEmpty())
        edtPath->edit->setFocus();
    else
        edtPass1->setFocus();
}

// The vault is closed, FAllowClose is reset and the modal result cleared, so the form stays open
// with the user's input still in place.
void TFormVaultStart::ShowVaultError(const QString& message) {
    Vault.CloseVault();
    FAllowClose = false;
    SetModalResult(mrNone);
    const QString msg = message.trimmed();
    ShowMessageTR(msg.isEmpty() ? QString::fromUtf8(C_MSG_VAULT_OPEN_FAILED) : msg);
    // The focus is moved only when the password edit can take it.
    if (edtPass1->isVisible() && edtPass1->isEnabled()) edtPass1->setFocus();
}

void TFormVaultStart::btnOkClick() {
    // Cleared first, so a failed attempt never leaves a result from an earlier click.
    SetModalResult(mrNone);
    FAllowClose = false;
    const TVaultStartResult r =
        SubmitVaultStart(Vault, CreateMode(), edtPath->FileName(), edtPass1->text(), edtPass2->text());
    if (!r.Ok) {
        if (r.ClearPasswords) {
            edtPass1->clear();
            edtPass2->clear();
        }
        ShowVaultError(r.Message);
        return;
    }
    // The notice appears before the path is remembered and the form closes.
    if (!r.Notice.isEmpty()) ShowMessageTR(r.Notice);
    // The path is written to both the form's store and the settings, the two sources
    // VaultStartInitialPath reads.
    Persistencia()->SaveDataString(QString::fromLatin1(C_TAG_LAST_VAULT_PATH), r.Path);
    SaveLastVaultPath(r.Path);
    // Set just before the result, so CloseQuery sees both together.
    FAllowClose = true;
    SetModalResult(mrOk);
}

bool TFormVaultStart::CloseQuery() {
    switch (ModalResult()) {
    // Closing with the window's close box arrives with no modal result. It is treated like Cancel:
    // any open vault is closed and the form may go.
    case mrNone: // the close box
    case mrCancel:
        FAllowClose = true;
        if (Vault.IsOpen()) Vault.CloseVault();
        return true;
    case mrOk:
        // An OK closes the form only when btnOkClick allowed it and the vault is still open;
        // otherwise the form stays.
        if (FAllowClose && Vault.IsOpen()) return true;
        FAllowClose = false;
        return false;
    // Any other result closes the form only if FAllowClose was already set.
    default:
        return FAllowClose;
    }
}

bool TFormVaultStart::DoEscapeKey() {
    // Returns false, leaving the key unhandled here, unless the Salir button is visible and
    // enabled.
    if (!btnCancel || !btnCancel->isVisibleTo(this) || !btnCancel->isEnabled()) return false;
    btnCancel->click();
    return true;
}

void TFormVaultStart::cmbLanguageChange() {
    // Ignored while the list is being filled or re-selected, and when it has no current row.
    if (FLangInit || cmbLanguage->currentIndex() < 0) return;
    const QString code = LanguageCodeAt(cmbLanguage, cmbLanguage->currentIndex());
    // Choosing the language already in effect does nothing.
    if (code == EffectiveAppLanguage()) return;
    QString err;
    // The choice is stored before any restart is offered, so declining the restart still keeps it
    // for the next start.
    if (!SavePersistedAppLanguage(code, &err)) {
        // The list goes back to the choice that stays stored.
        ShowStoredLanguage();
        ShowMessageTR(FormatTR(QStringLiteral("El idioma no se pudo guardar: %s"), err));
        return;
    }
    // The language this run already speaks needs no restart: stored, it stays at the next start.
    if (code == RunningAppLanguage()) return;
    // Yes restarts now. No only tells the user the language will apply at the next start.
    if (MessageDlgYesNoTR(QStringLiteral("Cambiar idioma"),
                          QStringLiteral("El nuevo idioma se aplicará al reiniciar la aplicación.\n\n"
                                         "¿Reiniciar Zandor Manager ahora?"),
                          TMsgDlgType::mtConfirmation)) {
        // This instance ends at once, without its normal shutdown: a password copied moments ago
        // must not stay on the clipboard, nor an open vault.
        if (RestartZandorManager([] {
                // The cleanup lambda clears the clipboard only when this program put its content
                // there.
                OvClipboardClearIfOurs();
                if (Vault.IsOpen()) Vault.CloseVault();
            }))
            return;
        // Reached only when the restart could not be started; this instance keeps running.
        ShowMessageTR(QStringLiteral("No se pudo reiniciar Zandor Manager. El idioma se usará la próxima vez "
                                     "que inicie la aplicación."));
        return;
    }
    ShowMessageTR(QStringLiteral("El idioma se usará la próxima vez que inicie la aplicación."));
}

void TFormVaultStart::btnAcercaDeClick() {
    // The about box opens only when an application instance exists.
    if (OvAppInstance) TFormOvAcercaDe::ShowAcercaDe(OvAppInstance, this);
}

bool EnsureVaultAccess() {
    // The password generator draws from the system's generator: nothing to seed here.
    if (Vault.IsOpen()) Vault.CloseVault();
    // The form is owned here and destroyed when the function returns, whatever the result.
    auto f = std::make_unique<TFormVaultStart>();
    // PrepareFormTaskBar is called with the form before it runs modally.
    PrepareFormTaskBar(f.get());
    // Any result but OK (Cancel, Esc, the close box) means no vault.
    if (OvExecModal(f.get()) != mrOk) return false;
    // After OK, the vault is checked again, since only an open vault counts.
    if (Vault.IsOpen()) return true;
    // Reached only when the form closed with OK but no vault is open.
    ShowMessageTR(QStringLiteral("La base de datos no quedó abierta. Seleccione otra o créela de nuevo."));
    return false;
}
