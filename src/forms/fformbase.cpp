#include "forms/fformbase.h"

#include "base/ovvalidar.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/ovpersistencia_bounds.h"
#include "forms/ovwindowfit.h"
#include "forms/udialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TOvFormHelpHandler OvFormHelpHandler = nullptr;

namespace {
constexpr int C_BTN_GAP = 12;
constexpr const char* kModalResultProp = "ovModalResult";
constexpr const char* kEnterActionProp = "ovEnterAction";

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Button-family controls of a bar: push buttons with or without glyph, check boxes, radio buttons
// (tool buttons, the speed buttons, are not centred).
bool isBarButton(const QWidget* w) {
    return qobject_cast<const QPushButton*>(w) || qobject_cast<const QCheckBox*>(w) ||
           qobject_cast<const QRadioButton*>(w);
}

QPushButton* makeBarButton(QWidget* bar, const QString& caption, const QString& hint, int designLeft) {
    auto* b = new QPushButton(TranslateTR(caption), bar);
    b->setToolTip(TranslateTR(hint));
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(OvScalePxFromDesign(designLeft), OvScalePxFromDesign(1), OvScalePxFromDesign(200),
                   OvScalePxFromDesign(40));
    return b;
}
} // namespace

void OvSetButtonModalResult(QAbstractButton* btn, TModalResult mr) {
    if (!btn) return;
    btn->setProperty(kModalResultProp, int(mr));
    if (btn->property("ovModalResultWired").toBool()) return;
    btn->setProperty("ovModalResultWired", true);
    QObject::connect(btn, &QAbstractButton::clicked, btn, [btn] {
        const int mr = btn->property(kModalResultProp).toInt();
        if (mr == mrNone) return;
        if (auto* f = qobject_cast<TFormBase*>(btn->window()))
            f->SetModalResult(mr);
        else if (auto* d = qobject_cast<QDialog*>(btn->window()))
            d->done(mr);
    });
}

namespace {
// Keeps a window's default button on its focused push button (see OvDefaultFollowsFocus).
class TDefaultFollowsFocus : public QObject {
public:
    explicit TDefaultFollowsFocus(QDialog* window) : QObject(window), FWindow(window) {
        setObjectName(QStringLiteral("ovDefaultFollowsFocus"));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if ((old && old->window() == FWindow) || (now && now->window() == FWindow))
                OvSyncDefaultButton(FWindow);
        });
        window->installEventFilter(this);
        OvSyncDefaultButton(window);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (obj == FWindow && ev->type() == QEvent::ActivationChange) OvSyncDefaultButton(FWindow);
        return false;
    }

private:
    QDialog* FWindow;
};
} // namespace

void OvDefaultFollowsFocus(QDialog* window) {
    if (!window ||
        window->findChild<QObject*>(QStringLiteral("ovDefaultFollowsFocus"), Qt::FindDirectChildrenOnly))
        return;
    new TDefaultFollowsFocus(window);
}

void OvSyncDefaultButton(QDialog* window) {
    if (!window) return;
    // Only the active window draws a default: Enter reaches no other (a question over this window
    // takes it), so a frame there would point at a button Enter does not press.
    auto* focused = qobject_cast<QPushButton*>(window->focusWidget());
    if (focused && (focused->window() != window || !window->isActiveWindow())) focused = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->window() != window) continue;
        // Qt's own automatic default would put the frame back on a button the focus left.
        b->setAutoDefault(false);
        if (b != focused && b->isDefault()) b->setDefault(false);
    }
    if (focused && !focused->isDefault()) focused->setDefault(true);
}

bool OvPressFocusedButton(QWidget* window) {
    QWidget* fw = window ? window->focusWidget() : nullptr;
    if (!qobject_cast<QPushButton*>(fw) && !qobject_cast<QToolButton*>(fw)) return false;
    auto* b = static_cast<QAbstractButton*>(fw);
    if (b->isEnabled()) b->click();
    return true;
}

void OvSetEnterAction(QAbstractButton* btn) {
    if (btn) btn->setProperty(kEnterActionProp, true);
}

bool OvIsEnterAction(const QAbstractButton* btn) {
    return btn && btn->property(kEnterActionProp).toBool();
}

namespace {
// The control that takes the focus for w: the end of its focus proxies.
QWidget* focusTaker(QWidget* w) {
    QWidget* taker = w;
    for (int depth = 0; taker->focusProxy() && depth < 16; ++depth)
        taker = taker->focusProxy();
    return taker;
}

// Whether Tab would stop at w coming from `from`, as Qt decides it: enabled, shown in the window, its
// focus taker accepting Tab, and not a compound control's outer part whose inner part has the focus.
bool isTabStop(QWidget* window, QWidget* w, QWidget* from) {
    if (w->window() != window || !w->isEnabled() || !w->isVisibleTo(window)) return false;
    QWidget* taker = focusTaker(w);
    if (!taker->isEnabled() || (taker->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) return false;
    return taker == w || (!taker->isAncestorOf(w) && taker != from);
}

bool isReadOnlyEdit(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(w)) return e->isReadOnly();
    if (auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return e->isReadOnly();
    return false;
}

// A control there is to fill in, or a button marked as the action of the fields before it.
bool isEnterStop(QWidget* w) {
    QWidget* taker = focusTaker(w);
    if (qobject_cast<QCheckBox*>(taker) || qobject_cast<QRadioButton*>(taker)) return true;
    if (auto* b = qobject_cast<QAbstractButton*>(taker)) return OvIsEnterAction(b);
    if (qobject_cast<QTabBar*>(taker)) return false;
    return !isReadOnlyEdit(taker);
}
} // namespace

QWidget* OvEnterNextControl(QWidget* window) {
    if (!window) return nullptr;
    QWidget* from = window->focusWidget() ? window->focusWidget() : window;
    // The Tab order is a ring through the window and its controls; a runaway ring stops the walk.
    int guard = 0;
    for (QWidget* w = from->nextInFocusChain(); w && w != from && guard < 10000;
         w = w->nextInFocusChain(), ++guard) {
        if (w != window && isTabStop(window, w, from) && isEnterStop(w)) return w;
    }
    return nullptr;
}

bool OvEnterKeyDown(QWidget* window) {
    if (!window) return false;
    QWidget* fw = window->focusWidget();
    if (qobject_cast<QAbstractButton*>(fw)) {
        // Enter presses the focused push or tool button (the one drawn as the default); on a check
        // box or radio button it does nothing.
        OvPressFocusedButton(window);
        return true;
    }
    // A multi-line memo takes Enter itself unless it was told not to.
    if (qobject_cast<QPlainTextEdit*>(fw) || qobject_cast<QTextEdit*>(fw)) {
        const QVariant want = fw->property("ovWantReturns");
        if (!want.isValid() || want.toBool()) return false;
    }
    // The move is the keyboard's, as after Tab: the style draws the focus where it lands (a check
    // box's frame, a button's), and so on in this window from then on.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget* to = OvEnterNextControl(window);
    if (!to) {
        if (fw) fw->update();
        return true;
    }
    to->setFocus(Qt::TabFocusReason);
    for (QWidget* p = to->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* box = qobject_cast<QScrollArea*>(p)) box->ensureWidgetVisible(to);
    return true;
}

TModalResult OvButtonModalResult(const QAbstractButton* btn) {
    return btn ? TModalResult(btn->property(kModalResultProp).toInt()) : mrNone;
}

void OvApplyBaseFormTranslation(QWidget* form) {
    if (auto* p = qobject_cast<TFormBasePanel*>(form)) p->ApplyButtonBarTranslations();
}

// ---------------------------------------------------------------- TFormBase

TFormBase::TFormBase(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("FormBase"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    SetDesignClientSize(1153, 867);
    // Key preview: the form sees keys before the focused control does.
    qApp->installEventFilter(this);
    OvDefaultFollowsFocus(this);
}

TFormBase::~TFormBase() {
    if (qApp) qApp->removeEventFilter(this);
    if (FPersistencia && FPersistBounds && isVisible() && windowHandle())
        SaveFormBounds(FPersistencia.get(), this);
}

QString OvClassNameOf(const QObject* obj) {
    if (!obj) return {};
    const QString n = QString::fromLatin1(obj->metaObject()->className());
    const int i = n.lastIndexOf(QLatin1String("::"));
    return i >= 0 ? n.mid(i + 2) : n;
}

QString TFormBase::FormClassName() const {
    return OvClassNameOf(this);
}

TOvPersistencia* TFormBase::Persistencia() const {
    if (!FPersistencia) {
        if (mPersistenciaKey.isEmpty()) mPersistenciaKey = FormClassName();
        FPersistencia = std::make_unique<TOvPersistencia>(mPersistenciaKey);
    }
    return FPersistencia.get();
}

QString TFormBase::PersistenciaKey() const {
    if (mPersistenciaKey.isEmpty()) mPersistenciaKey = FormClassName();
    return mPersistenciaKey;
}

void TFormBase::SetPersistenciaKey(const QString& key) {
    QString k = key.trimmed();
    if (k.isEmpty()) k = FormClassName();
    if (!FPersistencia || k.compare(mPersistenciaKey, Qt::CaseInsensitive) != 0) {
        FPersistencia = std::make_unique<TOvPersistencia>(k);
        FBoundsRestored = false;
    }
    mPersistenciaKey = k;
}

void TFormBase::SetDesignClientSize(int w, int h) {
    resize(OvScalePxFromDesign(w), OvScalePxFromDesign(h));
}

void TFormBase::SetDesignMinimumSize(int w, int h) {
    setMinimumSize(OvScalePxFromDesign(w), OvScalePxFromDesign(h));
}

void TFormBase::setVisible(bool visible) {
    if (visible && !isVisible()) {
        Persistencia();
        FModalResult = mrNone;
        const bool firstRestore = !FBoundsRestored;
        DoShow();
        FitMinimumToContents();
        OvPrepareKeyboardFocus(this);
        // Before the window shows: Qt would otherwise make its first button the default (the frame
        // comes with the activation).
        OvSyncDefaultButton(this);
        QDialog::setVisible(visible);
        // The window frame is only known once the window exists: fit the restored bounds again
        // when it turned out to make the window pass the work area.
        if (firstRestore && FPersistBounds && frameGeometry().size() != geometry().size() && !isMaximized()) {
            RestoreFormBounds(FPersistencia.get(), this);
            FitMinimumToContents();
        }
        return;
    }
    QDialog::setVisible(visible);
}

void TFormBase::DoShow() {
    FPersistBounds = ShouldPersistBounds();
    if (FPersistBounds && FPersistencia && !FBoundsRestored) {
        FBoundsRestored = true;
        RestoreFormBounds(FPersistencia.get(), this);
    } else {
        FBoundsRestored = true;
    }
    FormShow();
    OvApplyBaseFormTranslation(this);
    OvFitFormButtons(this);
}

void TFormBase::FitMinimumToContents() {
    // The designed minimum never cuts what the fitted texts need (a longer language, a larger
    // font): the window is at least as large as its layout's minimum, and a remembered size is
    // raised until every scroll box shows its whole content, within the work area.
    if (!FDesignMinimum) FDesignMinimum = minimumSize();
    OvFitWindowToContents(this, *FDesignMinimum);
    // A small dialog whose caption is longer than its content (a question with the caller's
    // caption) is widened so that the title bar does not cut the caption; the frame's icon and
    // buttons take about seven lines' height. Never wider than most of the screen.
    if (!windowTitle().isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        int titleNeed = fm.horizontalAdvance(windowTitle()) * 11 / 10 + 7 * fm.height();
        titleNeed = std::min(titleNeed, OvWindowWorkArea(this).width() * 9 / 10);
        if (width() < titleNeed) resize(titleNeed, height());
    }
}

void TFormBase::DoClose() {
    FPersistBounds = ShouldPersistBounds();
    if (FPersistBounds && FPersistencia) SaveFormBounds(FPersistencia.get(), this);
}

void TFormBase::SetModalResult(int mr) {
    FModalResult = mr;
    if (mr == mrNone || !isVisible()) return;
    if (CloseQuery())
        done(mr);
    else
        FModalResult = mrNone;
}

void TFormBase::done(int r) {
    FModalResult = r;
    if (isVisible()) DoClose();
    QDialog::done(r);
}

void TFormBase::accept() {
    SetModalResult(mrOk);
}

void TFormBase::reject() {
    // The close box: asks CloseQuery first; an allowed close ends with mrCancel.
    if (FModalResult == mrNone) {
        if (CloseQuery()) done(mrCancel);
        return;
    }
    done(FModalResult);
}

bool TFormBase::eventFilter(QObject* obj, QEvent* ev) {
    if (ev->type() == QEvent::KeyPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(obj);
        // Only the first receiver counts: the focused control, or the form when nothing has focus.
        if (w && w->window() == this) {
            QWidget* fw = focusWidget();
            if (w == (fw ? fw : this) && FormKeyDown(static_cast<QKeyEvent*>(ev))) return true;
        }
    }
    return QDialog::eventFilter(obj, ev);
}

bool TFormBase::FormKeyDown(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier || QApplication::mouseButtons() != Qt::NoButton) return false;
    const int key = e->key();
    if (key == Qt::Key_F1) return OvFormHelpHandler && OvFormHelpHandler(this);
    if (isEnter(key)) return OvEnterKeyDown(this);
    if (key == Qt::Key_Escape) {
        DoEscapeKey();
        // Esc never closes a form behind its back: only the cancel role does that.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- TFormBasePanel

TFormBasePanel::TFormBasePanel(QWidget* parent) : TFormBase(parent) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    pnButtons = new QWidget(this);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    pnButtons->setProperty("ovButtonBar", true);
    pnButtons->installEventFilter(this);
    SetButtonBarDesignHeight(58);
    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("pnClient"));
    lay->addWidget(pnButtons);
    lay->addWidget(FClient, 1);
}

void TFormBasePanel::SetButtonBarDesignHeight(int h) {
    pnButtons->setFixedHeight(OvScalePxFromDesign(h));
}

bool TFormBasePanel::eventFilter(QObject* obj, QEvent* ev) {
    if (obj == pnButtons && ev->type() == QEvent::Resize) CenterButtonBar();
    return TFormBase::eventFilter(obj, ev);
}

void TFormBasePanel::DoShow() {
    TFormBase::DoShow();
    RefreshButtonBarWidths();
    CenterButtonBar();
}

void TFormBasePanel::RefreshButtonBarWidths() {
    if (!pnButtons) return;
    const int gap = OvScalePxFromDesign(C_BTN_GAP);
    int total = gap;
    for (QObject* o : pnButtons->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden()) continue;
        if (isBarButton(w)) {
            // Sized once to the content, never below the designed width.
            const QSize hint = w->sizeHint();
            w->resize(std::max(w->width(), hint.width()), std::max(w->height(), hint.height()));
            if (qobject_cast<QPushButton*>(w) && !static_cast<QPushButton*>(w)->icon().isNull())
                OvFitGlyphButton(w);
        }
        total += w->width() + gap;
    }
    // The window never gets narrower than its bar's buttons side by side.
    pnButtons->setMinimumWidth(total);
}

void TFormBasePanel::CenterButtonBar() {
    if (!pnButtons || pnButtons->width() <= 0) return;
    QList<QWidget*> btns;
    for (QObject* o : pnButtons->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && isBarButton(w) && !w->isHidden()) btns << w;
    }
    if (btns.isEmpty()) return;
    std::stable_sort(btns.begin(), btns.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    QVector<int> widths;
    for (QWidget* b : btns)
        widths << b->width();
    const QVector<int> xs = OvCenterButtonsX(pnButtons->width(), widths, OvScalePxFromDesign(C_BTN_GAP));
    for (int i = 0; i < btns.size(); ++i) {
        const int y = std::max((pnButtons->height() - btns[i]->height()) / 2, 0);
        btns[i]->move(xs[i], y);
    }
    // Tab walks the bar as it is drawn, left to right, whatever order the buttons were made in
    // (Cancelar stands left of Aceptar).
    for (int i = 1; i < btns.size(); ++i)
        setTabOrder(btns[i - 1], btns[i]);
}

// ---------------------------------------------------------------- TFormBaseEdit

TFormBaseEdit::TFormBaseEdit(QWidget* parent)
    : TFormBasePanel(parent), mValidar(std::make_unique<TOvValidar>()) {
    SetButtonBarDesignHeight(52);
    btAceptar = makeBarButton(pnButtons, QStringLiteral("&Aceptar"), QStringLiteral("Aceptar edición"), 559);
    btAceptar->setObjectName(QStringLiteral("btAceptar"));
    btCancelar =
        makeBarButton(pnButtons, QStringLiteral("&Cancelar"), QStringLiteral("Cancelar edición"), 320);
    btCancelar->setObjectName(QStringLiteral("btCancelar"));
    ApplyBitBtnIcon(btAceptar, ibiAceptar);
    ApplyBitBtnIcon(btCancelar, ibiCancelar);
    // Enter past an editor's last field lands on Aceptar, never on Cancelar first in the bar.
    OvSetEnterAction(btAceptar);
    // The buttons call the virtual handlers; a click never closes the form by itself.
    connect(btAceptar, &QPushButton::clicked, this, [this] { btAceptarClick(); });
    connect(btCancelar, &QPushButton::clicked, this, [this] { btCancelarClick(); });
}

TFormBaseEdit::~TFormBaseEdit() = default;

void TFormBaseEdit::ApplyButtonBarTranslations() {
    if (OvLangGetPoFile().isEmpty()) return;
    // The captions the buttons carry now (a window may have renamed them, the read-only notes
    // editor's Cancelar reads "&Cerrar"): a text already in the active language stays as it is.
    for (QPushButton* b : {btAceptar, btCancelar}) {
        b->setText(TranslateTR(b->text()));
        b->setToolTip(TranslateTR(b->toolTip()));
    }
}

bool TFormBaseEdit::DoEscapeKey() {
    if (btCancelar && btCancelar->isVisibleTo(this) && btCancelar->isEnabled()) {
        btCancelar->click();
        return true;
    }
    return false;
}

bool TFormBaseEdit::FormKeyDown(QKeyEvent* e) {
    if (TFormBasePanel::FormKeyDown(e)) return true;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((mods & Qt::ControlModifier) && (isEnter(e->key()) || e->key() == Qt::Key_End)) {
        if (btAceptar && btAceptar->isVisibleTo(this) && btAceptar->isEnabled()) btAceptar->click();
        return true;
    }
    return false;
}

void TFormBaseEdit::btAceptarClick() {
    SetModalResult(mrNone);
    if (ExecuteAcceptValidation()) SetModalResult(mrOk);
}

void TFormBaseEdit::btCancelarClick() {
    if (!ConfirmLeaveWithoutSaving()) return;
    // Already asked: the close that follows must not ask again.
    FLeaveConfirmed = true;
    SetModalResult(mrCancel);
    FLeaveConfirmed = false;
}

void TFormBaseEdit::TakeSnapshot() {
    FSnapshot = EditorValues();
}

bool TFormBaseEdit::ChangedSinceLoad() const {
    return EditorValues() != FSnapshot;
}

bool TFormBaseEdit::ConfirmDiscard() {
    return ShowFormConfirm(this, QStringLiteral("Cancelar"), QString::fromUtf8(rsConfirmDiscardChanges));
}

bool TFormBaseEdit::ConfirmLeaveWithoutSaving() {
    return !ChangedSinceLoad() || ConfirmDiscard();
}

bool TFormBaseEdit::CloseQuery() {
    // Only leaving without saving asks (the close box, or a button with a cancel result);
    // Aceptar and any other result an editor closes with never do.
    const int mr = ModalResult();
    if ((mr != mrNone && mr != mrCancel) || FLeaveConfirmed) return true;
    return ConfirmLeaveWithoutSaving();
}

bool TFormBaseEdit::ExecuteAcceptValidation() {
    if (!mValidar) return true;
    mValidar->Clear();
    Validar();
    if (mValidar->Confirmar()) return ShowFormValidar(this, mValidar.get()) == mrOk;
    if (mValidar->Mensajes() > 0) {
        if (!ShowFormConfirm(this, QStringLiteral("Validación"),
                             QStringLiteral("Existen mensajes. ¿Desea visualizarlos?")))
            return true;
        return ShowFormValidar(this, mValidar.get()) == mrOk;
    }
    return true;
}

// ---------------------------------------------------------------- TFormBaseSalir

TFormBaseSalir::TFormBaseSalir(QWidget* parent) : TFormBasePanel(parent) {
    btSalir = makeBarButton(pnButtons, QStringLiteral("&Salir"), QStringLiteral("Salir"), 760);
    btSalir->setObjectName(QStringLiteral("btSalir"));
    ApplyBitBtnIcon(btSalir, ibiSalir);
    OvSetButtonModalResult(btSalir, mrClose);
    OvSetEnterAction(btSalir);
    connect(btSalir, &QPushButton::clicked, this, [this] { btSalirClick(); });
}

bool TFormBaseSalir::DoEscapeKey() {
    if (btSalir && btSalir->isVisibleTo(this) && btSalir->isEnabled()) {
        btSalir->click();
        return true;
    }
    return false;
}

void TFormBaseSalir::btSalirClick() {
    // The button's own mrClose normally closes the form already.
    if (!isVisible()) return;
    if (isModal()) {
        if (ModalResult() == mrNone) SetModalResult(mrCancel);
    } else {
        close();
    }
}
