#pragma once
// The base forms of every dialog:
// - TFormBase: bounds remembered per form class, keyboard rules (Enter moves the focus except on
//   buttons and multi-line memos, Esc, F1 through OvFormHelpHandler), DPI fitting when shown, and
//   the close flow with a modal result as the program's forms use it.
// - TFormBasePanel: a button bar across the top whose buttons are sized and centred.
// - TFormBaseEdit: Aceptar/Cancelar with the accept flow that runs the virtual Validar, and the
//   question before unsaved changes are dropped (see EditorValues below).
// - TFormBaseSalir: a viewer with a single Salir button.
// A form is run modally through OvExecModal (the prompt seam); its result is a TModalResult.
#include "base/ovlang.h"
#include "base/ovpersistencia.h"

#include <QDialog>
#include <QPointer>
#include <QVariantList>
#include <memory>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;
class TOvValidar;

// F1 hook: returns true when it handled the key for this form (start-up installs it).
using TOvFormHelpHandler = bool (*)(QWidget* form);
extern TOvFormHelpHandler OvFormHelpHandler;

inline constexpr int KENTER = 13;
inline constexpr int KTAB = 9;
inline constexpr int KESCAPE = 27;
inline constexpr int KEND = 35;
inline constexpr int KF1 = 112;

// A button whose click closes its base form with the given result (mrNone: it does not).
void OvSetButtonModalResult(QAbstractButton* btn, TModalResult mr);
TModalResult OvButtonModalResult(const QAbstractButton* btn);

// An object's class name without namespace: the key of its per-form store.
QString OvClassNameOf(const QObject* obj);

// Enter and the button drawn as the one it presses are always the same button: the push button
// that has the focus is the window's default (so the style frames it, and only it), and no push
// button is while the focus is on anything else (an edit, where Enter moves on; a check box; a tool
// button, which draws its own focus frame) or while another window is the active one. Kept in step
// with every focus and activation change of the window. The base forms do this themselves; other
// dialogs call it once.
void OvDefaultFollowsFocus(QDialog* window);
// Makes the window's default button its focused push button now (none when the focus is elsewhere
// or the window is not the active one).
void OvSyncDefaultButton(QDialog* window);
// Enter on the window's focused control: a push or tool button is pressed (when enabled) and true
// comes back; anything else is left alone (false).
bool OvPressFocusedButton(QWidget* window);
// Enter on the window's focused control, as every window takes it: a push or tool button is pressed
// (OvPressFocusedButton), a check box or radio button does nothing, a multi-line memo keeps Enter for
// itself (false) unless told not to (its "ovWantReturns" property false), and from anything else the
// focus moves on to OvEnterNextControl, drawn as focused as after Tab (the window shows the focus of a
// keyboard user from then on). True when Enter was taken.
bool OvEnterKeyDown(QWidget* window);
// Where Enter moves the focus from the window's focused control: along the Tab order to the next
// control there is to fill in (an edit that is not read-only, a list, a combo or spin box, a check or
// radio button) or to the next button marked with OvSetEnterAction, whichever comes first; a Tab stop
// past the window's last one goes on from its first. Every other button is passed over (a field's
// browse, show, show as QR, generate, web page and date buttons, an icon's buttons), and so are tab
// bars and read-only edits: Tab still reaches them all. Null when there is nowhere else to go.
QWidget* OvEnterNextControl(QWidget* window);
// Marks the button that Enter moving on from the fields before it lands on: the action they are filled
// in for (an editor's Aceptar, "Abrir base" after a KeePass file's password and key file, "Mostrar QR
// de vinculación" after the PIN). Enter on it then presses it, as on any focused button.
void OvSetEnterAction(QAbstractButton* btn);
bool OvIsEnterAction(const QAbstractButton* btn);

class TFormBase : public QDialog {
    Q_OBJECT
public:
    explicit TFormBase(QWidget* parent = nullptr);
    ~TFormBase() override;

    // The form's store, named after its class unless another key was set (made on first use, so
    // that the subclass's name counts).
    TOvPersistencia* Persistencia() const;
    QString PersistenciaKey() const;
    // A blank key means the class name; a key that differs in more than letter case gives a new
    // store, whose bounds are restored on the next show.
    void SetPersistenciaKey(const QString& key);
    // The class name without namespace, as stores and help topics use it.
    QString FormClassName() const;

    // The pending modal result; setting a non-zero one closes the form when CloseQuery allows it.
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int mr);

    virtual bool DoEscapeKey() { return false; }
    virtual bool ShouldPersistBounds() { return true; }
    // The form's key preview; returns true when the key was swallowed.
    virtual bool FormKeyDown(QKeyEvent* e);
    // Whether the form may close now (the modal result about to be used is in ModalResult()).
    virtual bool CloseQuery() { return true; }

    void done(int r) override;
    void accept() override;
    void reject() override;
    void setVisible(bool visible) override;

protected:
    // Runs before the form appears: bounds on the first show per store, FormShow, button-bar
    // translation, DPI fitting. Subclasses extend it and call the inherited one first.
    virtual void DoShow();
    // The form's own show handling (runs inside DoShow).
    virtual void FormShow() {}
    // Runs when the form closes: stores its bounds.
    virtual void DoClose();
    // Raises the minimum size (and the size) to what the layout needs once the texts are fitted.
    void FitMinimumToContents();
    bool eventFilter(QObject* obj, QEvent* ev) override;

    // Design size at 144 PPI turned into logical pixels.
    void SetDesignClientSize(int w, int h);
    void SetDesignMinimumSize(int w, int h);
    bool BoundsRestored() const { return FBoundsRestored; }

private:
    mutable std::unique_ptr<TOvPersistencia> FPersistencia;
    mutable QString mPersistenciaKey;
    bool FBoundsRestored = false;
    bool FPersistBounds = true;
    // The minimum the form was designed with, before any fitting raised it.
    std::optional<QSize> FDesignMinimum;
    int FModalResult = mrNone;
};

class TFormBasePanel : public TFormBase {
    Q_OBJECT
public:
    explicit TFormBasePanel(QWidget* parent = nullptr);

    QWidget* pnButtons = nullptr;
    // Where subclasses put their content (below the bar).
    QWidget* ClientArea() const { return FClient; }

    virtual void CenterButtonBar();
    // Refreshes the bar's captions in the active language (nothing here).
    virtual void ApplyButtonBarTranslations() {}
    // Sizes every button of the bar to its content, then fits glyph buttons.
    void RefreshButtonBarWidths();
    // Sets the bar's height from a design height.
    void SetButtonBarDesignHeight(int h);

protected:
    void DoShow() override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    QWidget* FClient = nullptr;
};

class TFormBaseEdit : public TFormBasePanel {
    Q_OBJECT
public:
    explicit TFormBaseEdit(QWidget* parent = nullptr);
    ~TFormBaseEdit() override;

    QPushButton* btAceptar = nullptr;
    QPushButton* btCancelar = nullptr;
    TOvValidar* Validaciones() const { return mValidar.get(); }

    void ApplyButtonBarTranslations() override;
    bool DoEscapeKey() override;
    bool FormKeyDown(QKeyEvent* e) override;

    virtual void btAceptarClick();
    virtual void btCancelarClick();
    // Adds the form's findings to Validaciones().
    virtual void Validar() {}
    // Clears the list, runs Validar and lets the user decide on what it found; true to go on.
    virtual bool ExecuteAcceptValidation();

    // Unsaved changes. An editor returns the values the user can change (one entry per field, in
    // a fixed order) and calls TakeSnapshot() at the end of loading its record. Cancelar, Esc and
    // the close box then ask "Confirme que desea salir sin guardar los datos" only when
    // ChangedSinceLoad(); declining keeps the editor open. Aceptar never asks. An editor that does
    // not override EditorValues never asks.
    virtual QVariantList EditorValues() const { return {}; }
    void TakeSnapshot();
    bool ChangedSinceLoad() const;
    // Asks "Confirme que desea salir sin guardar los datos" (title "Cancelar"); true on OK.
    bool ConfirmDiscard();
    bool CloseQuery() override;

protected:
    // True when leaving without saving may go on: nothing changed, or the user confirmed it.
    bool ConfirmLeaveWithoutSaving();

private:
    std::unique_ptr<TOvValidar> mValidar;
    QVariantList FSnapshot;
    bool FLeaveConfirmed = false;
};

class TFormBaseSalir : public TFormBasePanel {
    Q_OBJECT
public:
    explicit TFormBaseSalir(QWidget* parent = nullptr);

    QPushButton* btSalir = nullptr;

    bool DoEscapeKey() override;
    virtual void btSalirClick();
};

// Refreshes a form's texts in the active language: the button bar of a panel form.
void OvApplyBaseFormTranslation(QWidget* form);
