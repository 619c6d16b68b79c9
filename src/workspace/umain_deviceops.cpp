/*
 * Holds the device panel's logic apart from its widgets. It converts the dongle whitelist between
 * its stored comma-separated form and grid rows, compares panel input with a record field by field
 * as a TDeviceField bitmask, and builds the view the panel shows. The same difference masks drive
 * the "changed" test, the save prompt before emitting, and the merge when a stored record arrives
 * under unsaved input. TMainDevice keeps the last loaded record: Save validates a copy of the
 * grid, writes through TVaultDB and reads the record back. EmitDeploy runs the "Emitir a móvil"
 * command's checks, optional save, dialogs and export in a fixed order.
 */
#include "workspace/umain_deviceops.h"

#include "base/ovlang.h"
#include "base/uconfig.h"
#include "forms/fformconfirm.h"
#include "forms/ovbitbtnicons.h"
#include "forms/udialogs.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uprompt.h"
#include "link/udeployemit.h"
#include "vault/ucrypto.h"
#include "vault/ucrypto_payload.h"
#include "vault/udatabase.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSet>

// Lines from MacListCsvToLines are split on CRLF. Empty lines are dropped and each kept line is
// trimmed.
QStringList MacGridFromCsv(const QString& whitelist) {
    const QString lines = MacListCsvToLines(whitelist);
    QStringList rows;
    for (const QString& l : lines.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << l.trimmed();
    return rows;
}

// Stops at the first bad cell: list is cleared, and the cells before that row have already been
// rewritten in place. For example, for ["", "aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF"], row 1 is
// skipped, row 2 is normalised, and row 3 fails as a duplicate with badRow = 3.
bool MacGridToCsv(QStringList& cells, QString& list, QString& err, int& badRow) {
    list.clear();
    err.clear();
    badRow = 0;
    QSet<QString> seen; // upper-case addresses: the comparison ignores letter case
    QStringList out;
    for (int i = 0; i < cells.size(); ++i) {
        const int row = i + 1;
        const QString cell = cells[i].trimmed();
        if (cell.isEmpty()) continue;
        const QString n = NormalizeBtMac(cell);
        // Valid only when exactly 12 characters remain after the colons are removed from the
        // normalised form.
        if (QString(n).remove(QLatin1Char(':')).size() != 12) {
            err = FormatTR(QStringLiteral("MAC Bluetooth no válida (fila %d): %s"), row, cell);
            badRow = row;
            list.clear();
            return false;
        }
        // Upper-casing makes "aa:…" and "AA:…" the same key.
        const QString key = n.toUpper();
        if (seen.contains(key)) {
            err = FormatTR(QStringLiteral("MAC duplicada (fila %d): %s"), row, n);
            badRow = row;
            list.clear();
            return false;
        }
        seen.insert(key);
        cells[i] = n;
        out << n;
    }
    // When no row is valid, out is empty and so is list.
    list = out.join(QLatin1Char(','));
    return true;
}

namespace {
// Notes as a text box gives them back: its own line breaks, plain spaces for hard ones.
QString notesAsShown(QString text) {
    // CRLF is replaced before lone CRs. Otherwise each CRLF would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar c : {QChar(u'\r'), QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)})
        text.replace(c, QLatin1Char('\n'));
    text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
    return text;
}

// Two tests. First, if the non-blank trimmed cells equal the rows the grid was filled with,
// nothing changed, even when the stored list repeats or drops an entry. For example,
// ["AA:BB:CC:DD:EE:FF", ""] against that single stored row is no change. Otherwise the cells are
// checked; a failure counts as a change, and a pass is compared by its normalised list.
bool whitelistDiffers(const QString& stored, const QStringList& cells) {
    const QStringList shown = MacGridFromCsv(stored);
    QStringList typed;
    for (const QString& c : cells)
        if (!c.trimmed().isEmpty()) typed << c.trimmed();
    // As the grid showed it: no change, even where the stored list repeats an address.
    if (typed == shown) return false;
    // A copy, because MacGridToCsv rewrites the cells it checks.
    QStringList checked = cells;
    QString list, err;
    int badRow = 0;
    if (!MacGridToCsv(checked, list, err, badRow)) return true;
    return list != shown.join(QLatin1Char(','));
}
} // namespace

QString PanelSaveFailedMessage(const char* lead, const QString& err, const TVaultDB& db) {
    // When the refusal left the vault closed, the save's message is shown alone, without the lead.
    if (!db.IsOpen()) return TranslateTR(err);
    return FormatTR(QString::fromUtf8(lead), TranslateTR(err));
}

// Each field that differs sets its own bit. Names are trimmed on both sides, so "Caja " against
// "Caja" sets no bit. Notes are compared as a text box returns them.
unsigned DeviceInputDifferences(const TDispositivoRec& disp, const TDeviceInput& input) {
    unsigned out = 0;
    if (input.Nombre.trimmed() != disp.Nombre.trimmed()) out |= dfNombre;
    if (input.Usuario.trimmed() != disp.Usuario.trimmed()) out |= dfUsuario;
    if (notesAsShown(input.Notas) != notesAsShown(disp.Notas)) out |= dfNotas;
    if (input.PermiteEdicion != disp.PermiteEdicion) out |= dfPermiteEdicion;
    if (input.PermiteBackup != disp.PermiteBackup) out |= dfPermiteBackup;
    if (input.PermiteAnadirClaves != disp.PermiteAnadirClaves) out |= dfPermiteAnadirClaves;
    if (whitelistDiffers(disp.MacAutorizadas, input.MacCells)) out |= dfMacs;
    return out;
}

bool DeviceInputDiffers(const TDispositivoRec& disp, const TDeviceInput& input) {
    return DeviceInputDifferences(disp, input) != 0;
}

TDeviceInput DeviceInputShowing(const TDispositivoRec& disp) {
    TDeviceInput in;
    in.Nombre = disp.Nombre;
    in.Usuario = disp.Usuario;
    in.Notas = disp.Notas;
    in.PermiteEdicion = disp.PermiteEdicion;
    in.PermiteBackup = disp.PermiteBackup;
    in.PermiteAnadirClaves = disp.PermiteAnadirClaves;
    // The grid rows as the panel shows them. DeviceInputDifferences of a record against its own
    // showing is therefore 0.
    in.MacCells = MacGridFromCsv(disp.MacAutorizadas);
    return in;
}

// Combines three masks. Example: loaded Nombre "A", panel "B", stored "C". Keep has dfNombre;
// loaded differs from stored as shown; stored differs from the panel. That is a clash. If stored
// were "B", the last mask would lack the bit, and the field would simply keep "B".
TDeviceRefill MergeDeviceRefill(const TDispositivoRec& loaded, const TDeviceInput& panel,
                                const TDispositivoRec& stored,
                                const std::function<bool(unsigned clashes)>& keepTyped) {
    TDeviceRefill r;
    r.Keep = DeviceInputDifferences(loaded, panel);
    // Changed beneath the panel, as the panel would show it, and to something else than it holds.
    r.Clashes = r.Keep & DeviceInputDifferences(loaded, DeviceInputShowing(stored)) &
                DeviceInputDifferences(stored, panel);
    // When keepTyped is empty or returns false, the clashing bits leave Keep and those fields show
    // the stored values.
    if (r.Clashes && !(keepTyped && keepTyped(r.Clashes))) r.Keep &= ~r.Clashes;
    return r;
}

std::unique_ptr<TFormConfirm> NewDeviceRefillClashDialog(QWidget* owner, unsigned clashes) {
    // The fields as the panel's own captions name them.
    static const struct {
        TDeviceField field;
        const char* caption;
    } kFields[] = {
        {dfNombre, "Nombre"},
        {dfUsuario, "Usuario"},
        {dfNotas, "Notas"},
        {dfPermiteEdicion, "Permite edición al usuario"},
        {dfPermiteBackup, "Permite backup"},
        {dfPermiteAnadirClaves, "Permite añadir nuevas claves"},
        {dfMacs, "Dispositivo Zandor permitidos (lista blanca)"},
    };
    QStringList names;
    for (const auto& f : kFields)
        if (clashes & f.field) names << TranslateTR(QString::fromUtf8(f.caption));
    auto dlg = std::make_unique<TFormConfirm>(owner);
    // No Cancelar: Esc and the close box keep what was typed, as Enter does; only "Usar lo guardado"
    // replaces it.
    dlg->SetDynamicTexts(
        QStringLiteral("Datos del dispositivo"),
        FormatTR(QStringLiteral("Los datos guardados del dispositivo han cambiado en campos que ha "
                                "modificado en el panel sin guardarlos: %s.\n\n¿Desea conservar lo que "
                                "escribió (aún sin guardar) o sustituirlo por los datos guardados?"),
                 names.join(QStringLiteral(", "))),
        QStringLiteral("&Conservar lo escrito"), QString(), true);
    // RefillDevicePanel tests for mrIgnore alone; every other result keeps the typed input.
    dlg->SetThirdButton(QStringLiteral("&Usar lo guardado"), mrIgnore);
    ApplyBitBtnIcon(dlg->btTercero, ibiGuardar); // the saved data, not a way out
    return dlg;
}

TDevicePanelView DevicePanelView(const TDispositivoRec& disp, int dbVersion, const QString& vaultPath,
                                 const QString& exeVersion) {
    TDevicePanelView v;
    static_cast<TDeviceInput&>(v) = DeviceInputShowing(disp);
    v.Uuid = disp.Uuid;
    v.DbVersion = QString::number(dbVersion);
    // Paired only when the link secret has exactly C_LINK_SECRET_LEN characters. Confirmed also
    // needs the confirmed flag and a timestamp above 0.
    v.Paired = disp.LinkSecret.size() == C_LINK_SECRET_LEN;
    const bool confirmed = v.Paired && disp.PairConfirmed && disp.PairConfirmedAt > 0;
    v.PairState = TranslateTR(confirmed ? QStringLiteral("Confirmado") : QStringLiteral("No confirmado"));
    v.EmitEnabled = v.Paired;
    if (!v.Paired) v.EmitHint = TranslateTR(QStringLiteral("Debe emparejar el dispositivo previamente"));
    QString version = exeVersion.trimmed();
    // For example, an empty version and a blank name give "Zandor Manager — Versión: — — "
    // followed by the vault path.
    if (version.isEmpty()) version = QStringLiteral("—");
    QString name = disp.Nombre.trimmed();
    if (name.isEmpty()) name = vaultPath;
    v.Caption = FormatTR(QStringLiteral("Zandor Manager — Versión: %s — %s"), version, name);
    return v;
}

QString DeployProposedFileName(const QString& uuid) {
    // For example, "12ab-34cd-…" becomes "12ab34cd…", and its first 8 characters give
    // "despliegue-12ab34cd.zandor". A blank identifier gives "despliegue-claves.zandor".
    QString id = uuid.trimmed().remove(QLatin1Char('-'));
    if (id.size() > 8) id = id.left(8);
    if (id.isEmpty()) id = QStringLiteral("claves");
    return QStringLiteral("despliegue-") + id + QStringLiteral(".zandor");
}

QString WithDefaultExtension(const QString& path, const QString& defaultExt) {
    // For example, "out" with "zandor" becomes "out.zandor". "out.bak" is returned unchanged, and
    // so is any path when defaultExt is empty.
    if (defaultExt.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + QLatin1Char('.') + defaultExt;
}

QString DeployEmittedMessage(int hours) {
    return TranslateTR(QStringLiteral("Fichero guardado.")) + QLatin1Char('\n') +
           FormatTR(
               QStringLiteral("Caducidad de importación: %s. Pasada esa fecha el móvil no podrá abrirlo."),
               FormatDeployValidityHuman(hours)) +
           QLatin1Char('\n') +
           TranslateTR(QStringLiteral("Envíelo al móvil por el canal que prefiera (correo, USB, etc.)."));
}

// ---------------------------------------------------------------- TMainDevice

TMainDevice::TMainDevice(TVaultDB& db) : FDb(db) {}

bool TMainDevice::Load(QString& err) {
    TDispositivoRec rec;
    // Reads into a local record first, so a failed read leaves FDisp as it was.
    if (!FDb.LoadDispositivo(rec, err)) return false;
    FDisp = rec;
    return true;
}

TDevicePanelView TMainDevice::View(const QString& exeVersion) const {
    return DevicePanelView(FDisp, FDb.DbVersion(), FDb.VaultPath(), exeVersion);
}

// Order: build the record from a copy of FDisp, check a copy of the grid, write, then read back.
// The normalised cells go back to input only after the write succeeds. FDisp changes only once the
// read-back succeeds. Names are trimmed; the notes are stored as typed.
bool TMainDevice::Save(TDeviceInput& input, QString& err, int& badRow) {
    badRow = 0;
    TDispositivoRec rec = FDisp;
    rec.Nombre = input.Nombre.trimmed();
    rec.Usuario = input.Usuario.trimmed();
    rec.Notas = input.Notas;
    rec.PermiteEdicion = input.PermiteEdicion;
    rec.PermiteBackup = input.PermiteBackup;
    rec.PermiteAnadirClaves = input.PermiteAnadirClaves;
    // Normalise a copy: a refused save leaves the grid as the user typed it.
    QStringList cells = input.MacCells;
    QString list;
    if (!MacGridToCsv(cells, list, err, badRow)) return false;
    rec.MacAutorizadas = list;
    if (!FDb.SaveDispositivo(rec, err)) return false;
    input.MacCells = cells;
    TDispositivoRec reloaded;
    if (!FDb.LoadDispositivo(reloaded, err)) return false;
    FDisp = reloaded;
    return true;
}

// Order: open vault, pairing, then the save question when savePanel is set. After that come the
// validity dialog, the file dialog, the overwrite question and the export. Each refusal returns
// false before the next step runs.
bool TMainDevice::EmitDeploy(QWidget* owner, const TSavePanelFn& savePanel) {
    if (!FDb.IsOpen()) {
        ShowMessageTR(QStringLiteral("No hay base de datos abierta."));
        return false;
    }
    if (FDisp.LinkSecret.size() != C_LINK_SECRET_LEN) {
        ShowMessageTR(QStringLiteral("Debe emparejar el dispositivo previamente"));
        return false;
    }
    if (savePanel) {
        if (!ConfirmEsEx(
                QStringLiteral("Emitir a móvil"),
                QStringLiteral("Los datos del dispositivo escritos en el panel no están guardados. Se "
                               "guardarán antes de emitir el fichero de despliegue, para que el móvil "
                               "reciba los que muestra la ventana."),
                QStringLiteral("&Guardar y emitir"), QStringLiteral("&Cancelar")))
            return false;
        QString err;
        if (!savePanel(err)) {
            ShowMessageTR(PanelSaveFailedMessage(
                OV_TR("No se ha emitido el despliegue porque los datos del dispositivo no se pudieron "
                      "guardar: %s"),
                err, FDb));
            return false;
        }
    }
    int hours = 0;
    if (!ShowDeployEmitDialog(hours)) return false;
    // Stored before the file dialog, so cancelling it later still keeps these hours as the
    // default.
    SaveDeployValidityHours(hours);

    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdSave;
    dlg.Filter =
        TranslateTR(QStringLiteral("Zandor despliegue (*.zandor)|*.zandor|Legado (*.vediduva)|*.vediduva"));
    dlg.DefaultExt = QStringLiteral("zandor");
    dlg.FileName = DeployProposedFileName(FDisp.Uuid);
    if (!ExecuteFileDialog(&dlg, owner)) return false;
    // The dialog may return a name with no extension. The existence check and the export both use
    // the completed path.
    const QString path = WithDefaultExtension(dlg.FileName, dlg.DefaultExt);
    if (QFileInfo::exists(path) &&
        !ConfirmEsFmt(QStringLiteral("Sobrescribir fichero"),
                      QStringLiteral("El fichero «%s» ya existe. ¿Desea sobrescribirlo?"),
                      QFileInfo(path).fileName()))
        return false;
    QString err;
    if (!FDb.ExportDeployToFile(path, hours, err)) {
        ShowMessageTR(err);
        return false;
    }
    MessageDlgTR(QString(), DeployEmittedMessage(hours), TMsgDlgType::mtCustom, mbOK);
    return true;
}
