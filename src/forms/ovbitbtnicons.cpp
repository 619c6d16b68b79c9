/*
 * Shared styling helpers for buttons, grids and edit boxes. Glyph buttons get a theme icon with
 * its alpha normalised and an icon size scaled from the design size, then are refitted. The cancel
 * and support helpers fill in a default caption only when the button's text is blank. Reveal
 * buttons switch between show and hide icons and tooltips. Grids get a selection colour derived
 * from their palette. Edits get a tint when read-only, or the application's colours when editable.
 * Every helper returns early on a null widget, with one exception: SetEditReadonly relies on
 * qobject_cast failing.
 */
#include "forms/ovbitbtnicons.h"

#include "base/ovlang.h"
#include "forms/fformbase.h"
#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/ovgriddelegate.h"
#include "forms/ovlibicons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

void LoadGlyphFromResource(QAbstractButton* btn, const QString& resName) {
    if (!btn) return;
    QImage img = OvLibIconImage(resName);
    // An icon that fails to load leaves the button's existing icon, size and properties untouched.
    if (img.isNull()) return;
    OvNormalizeGlyphAlpha(img);
    btn->setIcon(QIcon(QPixmap::fromImage(img)));
    // The design size and spacing are stored as properties next to the icon, together with the
    // icon size scaled for the screen, before the button is refitted.
    btn->setProperty("ovGlyphDesignSize", QSize(C_OV_GLYPH_DESIGN, C_OV_GLYPH_DESIGN));
    btn->setProperty("ovGlyphSpacing", C_OV_GLYPH_SPACING_DESIGN);
    btn->setIconSize(QSize(OvScalePxFromDesign(C_OV_GLYPH_DESIGN), OvScalePxFromDesign(C_OV_GLYPH_DESIGN)));
    OvFitGlyphButton(btn);
}

void ApplyBitBtnIcon(QAbstractButton* btn, TOvBitBtnIcon icon) {
    if (!btn) return;
    // The enum value indexes C_RES directly, so the enum order must match the table's order.
    LoadGlyphFromResource(btn, QString::fromLatin1(C_RES[int(icon)]));
}

bool LoadBitmapFromResource(QImage& bmp, const QString& resName) {
    return OvLibIconLoadImage(bmp, resName);
}

void StyleCancelButton(QPushButton* btn) {
    if (!btn) return;
    // An existing modal result is kept. Only a button without one becomes a plain mrCancel.
    if (OvButtonModalResult(btn) == mrNone) OvSetButtonModalResult(btn, mrCancel);
    if (btn->text().trimmed().isEmpty()) btn->setText(TranslateTR(QStringLiteral("Cancelar")));
    btn->setProperty("ovCancelButton", true);
    ApplyBitBtnIcon(btn, ibiCancelar);
}

void StyleSupportMailButton(QPushButton* btn) {
    if (!btn) return;
    if (btn->text().trimmed().isEmpty()) btn->setText(TranslateTR(QStringLiteral("Enviar a soporte")));
    ApplyBitBtnIcon(btn, ibiCorreoSoporte);
}

void ApplyRevealSpeedButton(QAbstractButton* btn, bool contentVisible) {
    if (!btn) return;
    btn->setText(QString());
    // The tooltip names the action a click will perform: "Ocultar" while the content is visible,
    // "Mostrar" while it is hidden.
    btn->setToolTip(TranslateTR(contentVisible ? QStringLiteral("Ocultar") : QStringLiteral("Mostrar")));
    QImage img = OvLibIconImage(QString::fromLatin1(contentVisible ? C_RES_OCULTAR : C_RES_MOSTRAR));
    btn->setIcon(QIcon(QPixmap::fromImage(img)));
    btn->setProperty("ovGlyphDesignSize", QSize(C_OV_GLYPH_DESIGN, C_OV_GLYPH_DESIGN));
    // The spacing is zero because the text is cleared above and there is nothing to space the icon
    // from.
    btn->setProperty("ovGlyphSpacing", 0);
    btn->setIconSize(QSize(OvScalePxFromDesign(C_OV_GLYPH_DESIGN), OvScalePxFromDesign(C_OV_GLYPH_DESIGN)));
    OvFitGlyphButton(btn);
}

void ApplyRevealEdit(QLineEdit* edit, QAbstractButton* btn, bool shown) {
    if (edit) edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    if (!btn) return;
    // The check state is set only when it differs, so the button's checked state ends up matching
    // shown. A non-checkable button is left unchecked.
    if (btn->isCheckable() && btn->isChecked() != shown) btn->setChecked(shown);
    ApplyRevealSpeedButton(btn, shown);
}

void StyleOveltaGrid(QAbstractItemView* grid) {
    if (!grid) return;
    QPalette pal = grid->palette();
    // On a dark palette the selection is the base shaded towards the same blue, as far as the
    // palette's text keeps a margin on it; the selected row's text is the palette's, made readable.
    const QColor selection = OvSelectionBase(pal, QColor(210, 228, 245), pal.color(QPalette::Text), 0.35);
    const QColor text = OvReadableOn(pal.color(QPalette::Text), selection, C_OV_SELECTED_TEXT_CONTRAST);
    // Setting both Active and Inactive keeps the selected row looking the same after the grid
    // loses focus. Disabled is left as it was.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, selection);
        pal.setColor(g, QPalette::HighlightedText, text);
    }
    grid->setPalette(pal);
    grid->setProperty("ovFocusColor", OvReadableOn(QColor(120, 160, 200), pal.color(QPalette::Base),
                                                   C_OV_MIN_GLYPH_CONTRAST));
    // Check boxes in cells keep an outline that shows (a grid with a delegate of its own keeps it).
    if (grid->itemDelegate() && grid->itemDelegate()->metaObject() == &QStyledItemDelegate::staticMetaObject)
        grid->setItemDelegate(new TOvGridDelegate(grid));
}

void ApplyReadonlyEditColor(QWidget* edit) {
    if (!edit) return;
    bool ro = false;
    // Only line edits, plain-text edits and rich-text edits are handled. Any other widget returns
    // with its colours unchanged.
    if (auto* e = qobject_cast<QLineEdit*>(edit))
        ro = e->isReadOnly();
    else if (auto* m = qobject_cast<QPlainTextEdit*>(edit))
        ro = m->isReadOnly();
    else if (auto* t = qobject_cast<QTextEdit*>(edit))
        ro = t->isReadOnly();
    else
        return;
    if (ro) {
        // Read-only edits get a fixed pale yellow tint, whatever the palette.
        OvSetEditTint(edit, QColor(251, 254, 199));
        return;
    }
    const QPalette app = QApplication::palette(edit);
    QPalette pal = edit->palette();
    // Editable edits take Base and Text from the application palette for this widget class, in all
    // three colour groups.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, app.color(g, QPalette::Base));
        pal.setColor(g, QPalette::Text, app.color(g, QPalette::Text));
    }
    edit->setPalette(pal);
}

void SetEditReadonly(QWidget* edit, bool readOnly) {
    if (auto* e = qobject_cast<QLineEdit*>(edit))
        e->setReadOnly(readOnly);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(edit))
        m->setReadOnly(readOnly);
    else if (auto* t = qobject_cast<QTextEdit*>(edit))
        t->setReadOnly(readOnly);
    // The colour is applied after the read-only flag is set, so the tint matches the new state.
    // Unsupported widgets change neither.
    ApplyReadonlyEditColor(edit);
}
