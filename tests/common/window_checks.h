#pragma once
// Checks of a shown window that need no eyes: nothing is cut or runs into its neighbour, no scroll
// box scrolls sideways, Tab walks the controls in a given order, each stop shows the focus and no
// grid keeps it, and the mnemonics of buttons, tab titles and labelled fields are there and
// unique. Header-only, for the GUI test programs.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyleOption>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

namespace wincheck {

inline QString nameOf(const QWidget* w) {
    if (!w) return QStringLiteral("(none)");
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Lets the window's layouts settle after a show or a resize.
inline void settle(QWidget* window) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (window->layout()) window->layout()->activate();
    }
}

// Inside an item view (its cell editors) or one of the window's own drawing helpers: not checked.
inline bool skipped(const QWidget* w, const QWidget* window) {
    if (w->objectName() == QLatin1String("ovFocusFrame")) return true;
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QComboBox*>(p)) return true;
    return false;
}

inline bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QGroupBox*>(w);
}

// The faults of a shown window's layout, one line each (empty when it is sound):
// - a caption (button, check box, label, group box) smaller than its text needs;
// - a control reaching past its parent (except inside a scroll box, which scrolls);
// - two controls of one parent that overlap;
// - a scroll box (a QScrollArea or one of the views named in `noSideways`) that scrolls sideways.
inline QStringList layoutFaults(QWidget* window, const QStringList& noSideways = {}) {
    settle(window);
    QStringList faults;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->window() != window || !w->isVisibleTo(window) || skipped(w, window)) continue;
        const QString n = nameOf(w);
        const QSize need = w->minimumSizeHint();
        auto* label = qobject_cast<QLabel*>(w);
        const bool caption = qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w) ||
                             (label && label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored);
        if (label && label->wordWrap()) {
            if (w->height() < w->heightForWidth(w->width()))
                faults << QStringLiteral("%1 cut: height %2 of %3")
                              .arg(n)
                              .arg(w->height())
                              .arg(w->heightForWidth(w->width()));
        } else if (caption && need.isValid() && (w->width() < need.width() || w->height() < need.height())) {
            faults << QStringLiteral("%1 cut: %2x%3 of %4x%5")
                          .arg(n)
                          .arg(w->width())
                          .arg(w->height())
                          .arg(need.width())
                          .arg(need.height());
        }
        QWidget* parent = w->parentWidget();
        const bool scrolled = parent && parent->parentWidget() &&
                              qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                              static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
        if (parent && !scrolled && isControl(w) && !parent->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 passes its parent %2").arg(n, nameOf(parent));
        if (auto* a = qobject_cast<QScrollArea*>(w); a && a->horizontalScrollBar()->isVisible())
            faults << QStringLiteral("%1 scrolls sideways").arg(n);
        if (auto* v = qobject_cast<QAbstractScrollArea*>(w);
            v && noSideways.contains(w->objectName()) && v->horizontalScrollBar()->isVisible())
            faults << QStringLiteral("%1 scrolls sideways").arg(n);
    }
    for (QWidget* parent : all + QList<QWidget*>{window}) {
        QList<QWidget*> kids;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && w->isVisibleTo(window) && isControl(w) && !skipped(w, window))
                kids << w;
        }
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry()))
                    faults << QStringLiteral("%1 runs into %2").arg(nameOf(kids[i]), nameOf(kids[j]));
    }
    return faults;
}

// Makes the window the active one, so that focus and Tab work as on a desktop.
inline bool activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, 2000);
}

// The region around a control that shows whether it has the focus: for an edit or a scroll box
// its frame only (the caret inside blinks), else the whole control; a few pixels beyond it too.
inline QImage focusSign(QWidget* window, QWidget* w) {
    const int m = 3;
    const QRect r(w->mapTo(window, QPoint(0, 0)) - QPoint(m, m), w->size() + QSize(2 * m, 2 * m));
    QImage img = window->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w)) {
        const int k = 2 * m + 2;
        const QRect inner(k, k, img.width() - 2 * k, img.height() - 2 * k);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                img.setPixel(x, y, 0);
    }
    return img;
}

struct TTabWalk {
    QStringList Stops;     // object names in the order Tab reached them, from the first
    QStringList Invisible; // stops that look the same with and without the focus
};

// Presses Tab from `first` until the focus comes back to it (at most `limit` presses).
inline TTabWalk walkTab(QWidget* window, QWidget* first, int limit = 80) {
    TTabWalk out;
    first->setFocus(Qt::TabFocusReason);
    // As after a Tab: the style shows the focus of a keyboard user.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    first->update();
    settle(window);
    QWidget* at = QApplication::focusWidget();
    for (int i = 0; i < limit && at; ++i) {
        out.Stops << nameOf(at);
        const QImage focused = focusSign(window, at);
        QTest::keyClick(at, Qt::Key_Tab);
        settle(window);
        QWidget* next = QApplication::focusWidget();
        if (next != at && focusSign(window, at) == focused) out.Invisible << nameOf(at);
        if (!next || next == first || next == at) break;
        at = next;
    }
    return out;
}

// The grids and lists of a shown, active window that keep the focus on Tab or Shift+Tab (moving
// between their own cells instead), one line each.
inline QStringList tabTraps(QWidget* window) {
    QStringList faults;
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        if (v->window() != window || !v->isVisible() || !v->isEnabled() || !(v->focusPolicy() & Qt::TabFocus))
            continue;
        for (const bool back : {false, true}) {
            v->setFocus(Qt::TabFocusReason);
            settle(window);
            if (QApplication::focusWidget() != v) continue;
            QTest::keyClick(v, back ? Qt::Key_Backtab : Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            settle(window);
            if (QApplication::focusWidget() == v)
                faults
                    << QStringLiteral("%1 keeps the focus on %2").arg(nameOf(v), back ? "Shift+Tab" : "Tab");
        }
    }
    return faults;
}

// tabTraps on every page of the window's tab widgets in turn, each fault with its page.
inline QStringList tabTrapsOnEveryPage(QWidget* window) {
    QStringList faults = tabTraps(window);
    for (QTabWidget* t : window->findChildren<QTabWidget*>()) {
        if (t->window() != window || !t->isVisible()) continue;
        const int was = t->currentIndex();
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            for (const QString& f : tabTraps(window))
                if (!faults.contains(f))
                    faults << QStringLiteral("%1 (page %2)").arg(f, nameOf(t->widget(i)));
        }
        t->setCurrentIndex(was);
    }
    return faults;
}

// The mnemonic letter of a caption ("" when it has none; "&&" is a literal ampersand).
inline QString mnemonicOf(const QString& caption) {
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&')) continue;
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption.at(i + 1).toLower();
    }
    return {};
}

struct TMnemonic {
    QString Letter;  // lower case
    QString Control; // object name, or class name and caption
};

// Every mnemonic the window offers now, and the faults of its controls one line each: a push
// button, a tab title or a label with a buddy without a mnemonic (unless its object name is in
// `exempt`), a label that shows its "&" because it has no buddy, and two controls that share a
// letter. Controls that are not visible (another page of a tab widget) do not count; the titles of
// a visible tab widget always do.
inline QStringList mnemonicFaults(QWidget* window, const QStringList& exempt = {}) {
    settle(window);
    QStringList faults;
    QList<TMnemonic> offered;
    auto take = [&](const QString& caption, const QString& name, bool required) {
        const QString m = mnemonicOf(caption);
        const QString who = QStringLiteral("%1 \"%2\"").arg(name, caption);
        if (!m.isEmpty())
            offered << TMnemonic{m, who};
        else if (required && !exempt.contains(name))
            faults << QStringLiteral("%1 has no mnemonic").arg(who);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window) || skipped(w, window)) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            take(b->text(), nameOf(b), qobject_cast<QPushButton*>(b) != nullptr);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->buddy())
                take(l->text(), nameOf(l), true);
            else if (l->textFormat() != Qt::RichText && !mnemonicOf(l->text()).isEmpty())
                faults << QStringLiteral("%1 \"%2\" shows its & (no buddy)").arg(nameOf(l), l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            take(g->title(), nameOf(g), false);
        } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                take(t->tabText(i), QStringLiteral("%1 tab %2").arg(nameOf(t)).arg(i), true);
        }
    }
    QHash<QString, QString> taken;
    for (const TMnemonic& m : offered) {
        if (taken.contains(m.Letter))
            faults << QStringLiteral("%1 repeats the mnemonic \"%2\" of %3")
                          .arg(m.Control, m.Letter, taken.value(m.Letter));
        else
            taken.insert(m.Letter, m.Control);
    }
    return faults;
}

// mnemonicFaults on every page of the window's tab widgets in turn (each page shown together with
// the window's other controls), each fault with the page it was found on.
inline QStringList mnemonicFaultsOnEveryPage(QWidget* window, const QStringList& exempt = {}) {
    QStringList faults = mnemonicFaults(window, exempt);
    for (QTabWidget* t : window->findChildren<QTabWidget*>()) {
        if (t->window() != window || !t->isVisibleTo(window)) continue;
        const int was = t->currentIndex();
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            for (const QString& f : mnemonicFaults(window, exempt))
                if (!faults.contains(f))
                    faults << QStringLiteral("%1 (page %2)").arg(f, nameOf(t->widget(i)));
        }
        t->setCurrentIndex(was);
    }
    return faults;
}

// Whether the style draws a button as the one Enter presses: the default button's frame, or the
// frame of a push or tool button that has the focus after a keyboard move (what the style reads to
// draw them). Check boxes and radio buttons are never pressed by Enter.
inline bool drawnAsEnterButton(const QAbstractButton* b) {
    if (!b->isVisible()) return false;
    QStyleOption opt;
    opt.initFrom(b);
    const bool keyboardFocus =
        (opt.state & QStyle::State_HasFocus) && (opt.state & QStyle::State_KeyboardFocusChange);
    if (auto* p = qobject_cast<const QPushButton*>(b))
        return (p->isDefault() && p->isEnabled()) || keyboardFocus;
    if (qobject_cast<const QToolButton*>(b)) return keyboardFocus;
    return false;
}

struct TEnterStep {
    QString Focus;     // the focused control before Enter
    QStringList Drawn; // buttons drawn as the one Enter presses
    QStringList Fired; // buttons Enter clicked
};

// Moves the focus of a shown, active window `steps` times with Tab (Shift+Tab when negative),
// notes which buttons are drawn as Enter's, then presses Enter on the focused control and notes
// which buttons it clicked.
inline TEnterStep tabThenEnter(QWidget* window, int steps) {
    TEnterStep out;
    for (int i = 0; i < std::abs(steps); ++i) {
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(at, steps > 0 ? Qt::Key_Tab : Qt::Key_Backtab,
                        steps > 0 ? Qt::NoModifier : Qt::ShiftModifier);
    }
    settle(window);
    out.Focus = nameOf(QApplication::focusWidget());
    QObject spy;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->window() != window) continue;
        if (drawnAsEnterButton(b)) out.Drawn << nameOf(b);
        QObject::connect(b, &QAbstractButton::clicked, &spy, [&out, b] { out.Fired << nameOf(b); });
    }
    QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(at, Qt::Key_Return);
    return out;
}

// The faults of Enter in a window, one line each: made afresh by `make` (shown and active) for
// every number of Tab presses from 0 to a whole round of its controls and for a few Shift+Tab
// presses, more than one button drawn as Enter's, or Enter clicking another button than the drawn
// one (or any button while none is drawn).
inline QStringList enterFaults(const std::function<std::unique_ptr<QWidget>()>& make, int backSteps = 3,
                               int limit = 60) {
    QStringList faults;
    int round = 0;
    {
        // A whole round: Tab until the focus comes back to where the window opened with it.
        const std::unique_ptr<QWidget> w = make();
        QWidget* first = QApplication::focusWidget();
        for (round = 1; round < limit; ++round) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first) break;
        }
    }
    for (int steps = -backSteps; steps <= round; ++steps) {
        const std::unique_ptr<QWidget> w = make();
        const TEnterStep e = tabThenEnter(w.get(), steps);
        const QString where =
            QStringLiteral("%1 %2 (focus on %3)")
                .arg(std::abs(steps))
                .arg(steps < 0 ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab"), e.Focus);
        if (e.Drawn.size() > 1)
            faults << QStringLiteral("after %1: drawn as Enter's: %2")
                          .arg(where, e.Drawn.join(QLatin1Char(' ')));
        else if (e.Fired != e.Drawn)
            faults << QStringLiteral("after %1: drawn %2, Enter clicked %3")
                          .arg(where,
                               e.Drawn.isEmpty() ? QStringLiteral("none") : e.Drawn.join(QLatin1Char(' ')),
                               e.Fired.isEmpty() ? QStringLiteral("none") : e.Fired.join(QLatin1Char(' ')));
    }
    return faults;
}

} // namespace wincheck
