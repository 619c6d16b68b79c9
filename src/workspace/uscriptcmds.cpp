/*
 * Holds the table of script tokens and the dialog that lists them and writes the chosen one into a
 * target memo. ScriptCmdRows picks which table entries a mode shows. FillCommands builds the grid
 * from those indices and keeps them in FRows, which ApplyLocalizedCaptions uses to translate the
 * same rows again. showPicker sets the target and the mode before filling, then runs the dialog
 * modally in the app language. InsertSelected takes the token from column 1 of the current row and
 * inserts it at the memo's caret.
 */
#include "workspace/uscriptcmds.h"

#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/ueditorwidgets.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <algorithm>
#include <memory>

// Groups and descriptions are marked with QT_TR_NOOP, so translation tools collect them while the
// array keeps the Spanish source; they are translated only when shown, through tr8. Tokens are
// inserted verbatim. The order of the entries is the picker's row order. ScriptCmdRows compares
// against the group name "Flujo" and the token "{CTRL+ALT+DEL}" from here, so renaming either
// changes what keys-only mode hides.
const TScriptCmdDef C_CMDS[C_CMDS_COUNT] = {
    {QT_TR_NOOP("Teclas"), "{ENTER}",
     QT_TR_NOOP("Pulsa Enter. Además, cada línea tipada ya envía Enter al final.")},
    {QT_TR_NOOP("Teclas"), "{TAB}", QT_TR_NOOP("Pulsa Tab.")},
    {QT_TR_NOOP("Teclas"), "{ESC}", QT_TR_NOOP("Pulsa Escape.")},
    {QT_TR_NOOP("Teclas"), "{BACKSPACE}", QT_TR_NOOP("Un retroceso (borra un carácter).")},
    {QT_TR_NOOP("Control"), "{CTRL+C}", QT_TR_NOOP("Copiar (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Control"), "{CTRL+V}", QT_TR_NOOP("Pegar (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Control"), "{CTRL+X}", QT_TR_NOOP("Cortar (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Control"), "{CTRL+A}", QT_TR_NOOP("Seleccionar todo (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Control"), "{CTRL+S}", QT_TR_NOOP("Guardar (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Alt"), "{ALT+F4}", QT_TR_NOOP("Cerrar ventana (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Alt"), "{ALT+TAB}", QT_TR_NOOP("Cambiar de ventana (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Win"), "{WIN+L}", QT_TR_NOOP("Bloquear sesión (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Win"), "{WIN+D}", QT_TR_NOOP("Mostrar escritorio (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("Win"), "{WIN+E}", QT_TR_NOOP("Explorador de archivos (acorde; firmware ≥ 1.20).")},
    {QT_TR_NOOP("CAD"), "{CAD}",
     QT_TR_NOOP("Ctrl+Alt+Supr (login Windows). Requiere firmware dongle ≥ 1.20.")},
    {QT_TR_NOOP("CAD"), "{CTRL+ALT+DEL}", QT_TR_NOOP("Igual que {CAD}. Alias Ctrl+Alt+Delete.")},
    {QT_TR_NOOP("Flujo"), "{PAUSE}",
     QT_TR_NOOP("Pausa la ejecución. En Zandor: CONTINUAR, REINTENTAR o DETENER.")},
    {QT_TR_NOOP("Flujo"), "{STOP}", QT_TR_NOOP("Termina el script (éxito parcial). No tipa más pasos.")},
    {QT_TR_NOOP("Flujo"), "{DELAY:ms}",
     QT_TR_NOOP("Espera milisegundos (máx. 60000). Ej.: {DELAY:500}. Sin diálogo.")},
    {QT_TR_NOOP("Flujo"), "{MSG:texto}",
     QT_TR_NOOP("Solo anota en el log de Zandor; no envía teclas ni pausa.")},
};

namespace {
// The column captions are also kept as untranslated source texts.
const char* const rsGridGrupo = QT_TR_NOOP("Grupo");
const char* const rsGridCmd = QT_TR_NOOP("Comando");
const char* const rsGridExpl = QT_TR_NOOP("Explicación");

// Turns a UTF-8 source literal into a QString and looks it up in the active language.
QString tr8(const char* s) {
    return TranslateTR(QString::fromUtf8(s));
}
} // namespace

QVector<int> ScriptCmdRows(bool keysOnly) {
    QVector<int> rows;
    for (int i = 0; i < C_CMDS_COUNT; ++i) {
        // The filter compares the Spanish source group, not its translation, so it works the same
        // in any UI language. Example: in keys-only mode the four Flujo entries and {CTRL+ALT+DEL}
        // are skipped, which leaves 15 of the 20 indices.
        if (keysOnly &&
            (QString::fromUtf8(C_CMDS[i].Grupo).compare(QLatin1String("Flujo"), Qt::CaseInsensitive) == 0 ||
             QString::fromUtf8(C_CMDS[i].Token)
                     .compare(QLatin1String("{CTRL+ALT+DEL}"), Qt::CaseInsensitive) == 0))
            continue;
        rows << i;
    }
    return rows;
}

TFormScriptCmds::TFormScriptCmds(QWidget* parent) : TFormBaseSalir(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignClientSize(991, 609);
    SetDesignMinimumSize(520, 360);

    lblIntro = new QLabel(ClientArea());
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);
    lblIntro->setTextFormat(Qt::PlainText);

    grid = new QTableWidget(ClientArea());
    grid->setObjectName(QStringLiteral("grid"));
    // These headers are the raw source texts; ApplyLocalizedCaptions replaces them with
    // translations.
    SetupEditorGrid(
        grid, {QString::fromUtf8(rsGridGrupo), QString::fromUtf8(rsGridCmd), QString::fromUtf8(rsGridExpl)},
        28);
    grid->horizontalHeader()->setStretchLastSection(true);

    btnInsertar = new QPushButton(ClientArea());
    btnInsertar->setObjectName(QStringLiteral("btnInsertar"));
    // Not auto-default, so Enter does not press it as a default button; FormKeyDown decides what
    // Enter does in the grid.
    btnInsertar->setAutoDefault(false);

    LayOutIntroGridButton(ClientArea(), lblIntro, grid, btnInsertar);

    connect(btnInsertar, &QPushButton::clicked, this, &TFormScriptCmds::InsertSelected);
    // InsertSelected reads the current row, which the click has already set, so the clicked cell's
    // coordinates are not needed.
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { InsertSelected(); });
    // FKeysOnly is still false here, so this fills the full list; showPicker fills again after
    // setting the mode.
    FillCommands();
    ApplyLocalizedCaptions();
}

void TFormScriptCmds::SetTarget(QPlainTextEdit* target) {
    FTarget = target;
}

void TFormScriptCmds::FillCommands() {
    // Grid row r shows C_CMDS[FRows[r]]. FRows is rebuilt together with the row count, so
    // ApplyLocalizedCaptions and InsertSelected address the same entries the grid shows.
    FRows = ScriptCmdRows(FKeysOnly);
    grid->setRowCount(int(FRows.size()));
    for (int r = 0; r < FRows.size(); ++r) {
        const TScriptCmdDef& c = C_CMDS[FRows[r]];
        SetEditorGridCell(grid, r, 0, tr8(c.Grupo));
        SetEditorGridCell(grid, r, 1, QString::fromUtf8(c.Token));
        SetEditorGridCell(grid, r, 2, tr8(c.Desc));
    }
    // Selecting the first row lets Enter or the insert button work without a click first.
    SelectEditorGridRow(grid, 0);
}

void TFormScriptCmds::ApplyLocalizedCaptions() {
    if (FKeysOnly) {
        setWindowTitle(TranslateTR(QStringLiteral("Zandor Manager — Teclas de secuencia")));
        lblIntro->setText(TranslateTR(QStringLiteral(
            "Teclas y acordes para pasos de secuencia (Teclas / Control / Alt / Win / CAD). La espera y la "
            "pausa "
            "se añaden como tipos de paso aparte. Acordes libres: {CTRL+F5}, {ALT+A}, … (firmware ≥ 1.20). "
            "Doble clic, Enter/Espacio o «Insertar» añade la tecla.")));
    } else {
        setWindowTitle(TranslateTR(QStringLiteral("Zandor Manager — Comandos de script")));
        lblIntro->setText(TranslateTR(QStringLiteral(
            "Misma lista que Zandor Android (Teclas / Control / Alt / Win / CAD / Flujo). Cada línea tipada "
            "envía Enter al final (salvo si termina en {ENTER}). Acordes libres: {CTRL+F5}, {ALT+A}, … "
            "(firmware ≥ 1.20). Doble clic, Enter/Espacio o «Insertar» añade el comando al script.")));
    }
    grid->setHorizontalHeaderLabels({tr8(rsGridGrupo), tr8(rsGridCmd), tr8(rsGridExpl)});
    // Only columns 0 and 2 are translatable and rewritten; the tokens in column 1 stay as filled.
    for (int r = 0; r < FRows.size(); ++r) {
        const TScriptCmdDef& c = C_CMDS[FRows[r]];
        if (QTableWidgetItem* it = grid->item(r, 0)) it->setText(tr8(c.Grupo));
        if (QTableWidgetItem* it = grid->item(r, 2)) {
            // A narrow window cuts the explanation; its tip shows it whole.
            it->setText(tr8(c.Desc));
            it->setToolTip(it->text());
        }
    }
    // Never narrower than the texts they hold.
    grid->resizeColumnToContents(0);
    grid->resizeColumnToContents(1);
    // After fitting their contents, the first two columns get at least 90 and 160 pixels: a group
    // name 70 pixels wide still gets a column of 90.
    grid->setColumnWidth(0, std::max(90, grid->columnWidth(0)));
    grid->setColumnWidth(1, std::max(160, grid->columnWidth(1)));
    // Without a target there is nowhere to insert, so the button is disabled and has a neutral
    // caption. InsertSelected checks FTarget on its own, because double-click and Enter do not go
    // through the button.
    if (FTarget) {
        btnInsertar->setText(
            TranslateTR(FKeysOnly ? QStringLiteral("Insertar tecla") : QStringLiteral("Insertar en script")));
        btnInsertar->setEnabled(true);
    } else {
        btnInsertar->setText(TranslateTR(QStringLiteral("Insertar")));
        btnInsertar->setEnabled(false);
    }
}

void TFormScriptCmds::InsertSelected() {
    if (!FTarget) return;
    // This is -1 when no row is current, for example in an empty grid.
    const int r = EditorGridCurrentRow(grid);
    if (r < 0) return;
    const QTableWidgetItem* it = grid->item(r, 1);
    const QString token = it ? it->text() : QString();
    if (token.isEmpty()) return;
    QTextCursor c = FTarget->textCursor();
    // selectionStart is the lower end of a selection in whichever direction it was made. The
    // selection is collapsed to that point, so the token goes in before the selected text instead
    // of replacing it.
    const int at = c.selectionStart();
    c.clearSelection();
    c.setPosition(at);
    c.insertText(token);
    FTarget->setTextCursor(c);
}

void TFormScriptCmds::FormShow() {
    grid->setFocus();
}

bool TFormScriptCmds::FormKeyDown(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // Only plain Return, Enter or Space while the grid has focus inserts; the keypad flag is
    // ignored. Any other key or modifier goes on to the base form.
    if (focusWidget() == grid && mods == Qt::NoModifier &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        InsertSelected();
        return true;
    }
    return TFormBaseSalir::FormKeyDown(e);
}

namespace {
void showPicker(QPlainTextEdit* target, bool keysOnly) {
    // unique_ptr frees the dialog, which has no parent, when showPicker returns.
    auto f = std::make_unique<TFormScriptCmds>();
    f->SetTarget(target);
    f->SetKeysOnly(keysOnly);
    // Filled again because the constructor filled the list before the mode was known.
    f->FillCommands();
    // The callback applies the captions again, so the title, the intro and the insert button match
    // the mode and the target set here, not those the constructor saw.
    OvExecModalInAppLanguage(f.get(), [&f] { f->ApplyLocalizedCaptions(); });
}
} // namespace

void ShowScriptCommandsHelp(QPlainTextEdit* target) {
    showPicker(target, false);
}

void ShowScriptKeyCommandsHelp(QPlainTextEdit* target) {
    showPicker(target, true);
}
