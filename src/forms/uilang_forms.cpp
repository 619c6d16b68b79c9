// The widget side of the interface language.
#include "forms/uilang_forms.h"

#include "forms/fformbase.h"
#include "forms/uprompt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QTreeWidget>

namespace {

bool marked(const QObject* o) {
    // An object without the property reads as false, so it is left untranslated.
    return o->property(C_TRANSLATE_PROP).toBool();
}

// The catalogue context of the object being translated (empty: none).
QByteArray gContext;

// Empty texts are skipped. A non-empty gContext selects that catalogue context. Nothing is written
// when the translation equals the text, so untranslated texts cause no setter calls.
template <class Get, class Set> void translateText(Get get, Set set) {
    const QString s = get();
    if (s.isEmpty()) return;
    const QString t = gContext.isEmpty() ? TranslateTR(s) : TranslateTRCtx(gContext.constData(), s);
    if (t != s) set(t);
}

QByteArray contextOf(const QObject* o) {
    // An unset property gives an empty array, which means the plain catalogue.
    return o->property(C_TRANSLATE_CONTEXT_PROP).toByteArray();
}

void translateAction(QAction* a) {
    if (!a || !marked(a)) return;
    // Each action uses its own context and clears it afterwards, so the context does not carry
    // over to the next object.
    gContext = contextOf(a);
    translateText([&] { return a->text(); }, [&](const QString& t) { a->setText(t); });
    translateText([&] { return a->toolTip(); }, [&](const QString& t) { a->setToolTip(t); });
    translateText([&] { return a->statusTip(); }, [&](const QString& t) { a->setStatusTip(t); });
    gContext.clear();
}

// Called while the grid's context is active, so the header items are translated in it. Header
// slots that hold no item are skipped.
void translateHeaderItems(QTableWidget* grid) {
    for (int c = 0; c < grid->columnCount(); ++c)
        if (QTableWidgetItem* it = grid->horizontalHeaderItem(c))
            translateText([&] { return it->text(); }, [&](const QString& t) { it->setText(t); });
    for (int r = 0; r < grid->rowCount(); ++r)
        if (QTableWidgetItem* it = grid->verticalHeaderItem(r))
            translateText([&] { return it->text(); }, [&](const QString& t) { it->setText(t); });
}

// Each action is checked against its own mark, whether or not its widget is marked.
void translateActions(QWidget* w) {
    for (QAction* a : w->actions())
        translateAction(a);
}

void translateWidget(QWidget* w) {
    // An unmarked widget keeps its own texts, but its marked actions are still translated.
    if (!marked(w)) {
        translateActions(w);
        return;
    }
    gContext = contextOf(w);
    translateText([&] { return w->windowTitle(); }, [&](const QString& t) { w->setWindowTitle(t); });
    translateText([&] { return w->toolTip(); }, [&](const QString& t) { w->setToolTip(t); });
    translateText([&] { return w->statusTip(); }, [&](const QString& t) { w->setStatusTip(t); });
    translateText([&] { return w->whatsThis(); }, [&](const QString& t) { w->setWhatsThis(t); });

    // Only the first matching type in this else-if chain has its specific text translated, so the
    // order of the casts decides the branch.
    if (auto* l = qobject_cast<QLabel*>(w)) {
        translateText([&] { return l->text(); }, [&](const QString& t) { l->setText(t); });
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        translateText([&] { return b->text(); }, [&](const QString& t) { b->setText(t); });
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        translateText([&] { return g->title(); }, [&](const QString& t) { g->setTitle(t); });
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        translateText([&] { return e->placeholderText(); },
                      [&](const QString& t) { e->setPlaceholderText(t); });
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
        translateText([&] { return pe->placeholderText(); },
                      [&](const QString& t) { pe->setPlaceholderText(t); });
    } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
        translateText([&] { return te->placeholderText(); },
                      [&](const QString& t) { te->setPlaceholderText(t); });
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            translateText([&] { return tabs->tabText(i); },
                          [&](const QString& t) { tabs->setTabText(i, t); });
            translateText([&] { return tabs->tabToolTip(i); },
                          [&](const QString& t) { tabs->setTabToolTip(i, t); });
        }
    } else if (auto* box = qobject_cast<QToolBox*>(w)) {
        for (int i = 0; i < box->count(); ++i)
            translateText([&] { return box->itemText(i); },
                          [&](const QString& t) { box->setItemText(i, t); });
    } else if (auto* grid = qobject_cast<QTableWidget*>(w)) {
        translateHeaderItems(grid);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        if (QTreeWidgetItem* h = tree->headerItem())
            for (int c = 0; c < h->columnCount(); ++c)
                translateText([&] { return h->text(c); }, [&](const QString& t) { h->setText(c, t); });
    } else if (auto* menu = qobject_cast<QMenu*>(w)) {
        translateText([&] { return menu->title(); }, [&](const QString& t) { menu->setTitle(t); });
    }
    // The context is cleared before the actions, so each action uses only its own.
    gContext.clear();
    translateActions(w);
}

} // namespace

void OvTranslateWidgetTree(QWidget* root) {
    if (!root) return;
    translateWidget(root);
    // Each widget is looked at on its own: a marked child of an unmarked panel is translated.
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        translateWidget(w);
}

void OvApplyFormTranslation(QWidget* form) {
    if (!form) return;
    OvApplyBaseFormTranslation(form);
}

namespace {
// The target form, or every top-level window when there is none, in the active catalogue.
void translateWindows(QWidget* target) {
    if (target) {
        OvTranslateWidgetTree(target);
        OvApplyFormTranslation(target);
        return;
    }
    // Without a widget application there are no top-level windows to walk, so nothing is done.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        OvTranslateWidgetTree(w);
        OvApplyFormTranslation(w);
    }
}
} // namespace

bool ApplyAppLanguage(const QString& code, QWidget* target) {
    // When activation fails, nothing is translated and the result is false.
    if (!ActivateAppLanguage(code)) return false;
    translateWindows(target);
    return true;
}

bool ApplyEffectiveAppLanguage(QWidget* target) {
    // One run, one language: once start-up has activated a catalogue, a window is translated in it,
    // whatever has been stored since (a choice on the start form waiting for the next start, another
    // instance's choice). Re-reading the choice here would put a window in another language than the
    // main window, or its buttons in one language and its body in another.
    if (OvLangGetPoFile().isEmpty()) return ApplyAppLanguage(EffectiveAppLanguage(), target);
    translateWindows(target);
    return true;
}

int OvExecModalInAppLanguage(QDialog* form, const std::function<void()>& translated) {
    // Translation runs before the callback, so texts that the callback sets afterwards are not
    // passed through the widget tree again.
    ApplyEffectiveAppLanguage(form);
    if (translated) translated();
    return OvExecModal(form);
}

void FillLanguageList(QComboBox* items) {
    if (!items) return;
    // The blocker keeps clear and addItem from emitting the combo box's change signals while the
    // list is rebuilt.
    const QSignalBlocker block(items);
    items->setUpdatesEnabled(false);
    items->clear();
    const QStringList captions = AppLanguageCaptions();
    for (int i = 0; i < captions.size(); ++i)
        items->addItem(captions.at(i), i);
    items->setUpdatesEnabled(true);
}

QString LanguageCodeAt(const QComboBox* items, int index) {
    // A missing combo box or an index out of range gives "es".
    if (!items || index < 0 || index >= items->count()) return QStringLiteral("es");
    return LanguageCodeForTag(items->itemData(index));
}

int IndexOfLanguageCode(const QComboBox* items, const QString& code) {
    if (!items) return -1;
    // The wanted code is resolved to a supported one before comparing; -1 when no item has it.
    const QString want = ResolveSupported(code);
    for (int i = 0; i < items->count(); ++i)
        if (LanguageCodeAt(items, i) == want) return i;
    return -1;
}
