#pragma once
// The main window's device panel, without widgets.
//
// The panel shows the vault's device record (identifier, names, notes, the three permissions of the
// mobile app, the dongle whitelist and the pairing state) and saves what the administrator typed.
// The record itself lives only in the vault: the panel keeps the copy last loaded (TMainDevice::Disp)
// and rebuilds its view from it after every successful save, pairing or reload; a reload keeps the
// fields the administrator typed and did not save (MergeDeviceRefill). Saving first checks
// and normalises the whitelist grid, then writes through TVaultDB::SaveDispositivo and reads the
// record back; a refused or failed save leaves the vault and the loaded copy as they were and the
// panel keeps the user's input. Emitting the deployment file needs a paired vault; it asks for the
// validity and the file through the prompt seam and lets the vault write the file.
#include "vault/udatabase_records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class TFormConfirm;
class TVaultDB;

// ---- Dongle whitelist grid ------------------------------------------------------------------------

// The rows of the whitelist grid for a stored list: one normalised address per valid entry.
QStringList MacGridFromCsv(const QString& whitelist);

// Checks and normalises the grid's address cells (row r of the grid is cells[r - 1]). Blank cells
// are skipped and stay; each other cell is written back as "AA:BB:CC:DD:EE:FF". On success list is
// the comma-separated stored form (empty when every row is blank). On failure err names the row
// (counted from 1), badRow is that row and nothing after it is normalised.
bool MacGridToCsv(QStringList& cells, QString& list, QString& err, int& badRow);

// ---- Panel view -----------------------------------------------------------------------------------

// What the administrator typed in the panel.
struct TDeviceInput {
    QString Nombre, Usuario, Notas;
    bool PermiteEdicion = false, PermiteBackup = false, PermiteAnadirClaves = false;
    QStringList MacCells; // the grid's address column, normalised in place by Save
};

// The panel's fields as they show a record (what DeviceInputDifferences takes as no change).
TDeviceInput DeviceInputShowing(const TDispositivoRec& disp);

// What the panel and the window caption show for a device record; texts translated. The fields the
// administrator types are the record as the panel shows it (DeviceInputShowing).
struct TDevicePanelView : TDeviceInput {
    QString Uuid;
    QString DbVersion;
    bool Paired = false;
    QString PairState; // "Confirmado" / "No confirmado"
    bool EmitEnabled = false;
    QString EmitHint; // "Debe emparejar el dispositivo previamente" while unpaired, else empty
    QString Caption;  // "Zandor Manager — Versión: %s — %s"
};

TDevicePanelView DevicePanelView(const TDispositivoRec& disp, int dbVersion, const QString& vaultPath,
                                 const QString& exeVersion);

// The fields of the panel the administrator types, as bits of a mask (the whitelist is one field).
enum TDeviceField : unsigned {
    dfNombre = 1u << 0,
    dfUsuario = 1u << 1,
    dfNotas = 1u << 2,
    dfPermiteEdicion = 1u << 3,
    dfPermiteBackup = 1u << 4,
    dfPermiteAnadirClaves = 1u << 5,
    dfMacs = 1u << 6,
};

// The fields where the panel holds input that "Guardar datos" would store over the loaded record:
// name and user trimmed, the notes, the three permissions and the whitelist as its checked list
// (blank rows skipped). The record as the panel shows it is no change: the whitelist as the grid
// showed it (the entries it drops stay out) and the notes with the line breaks and spaces a text box
// gives back. A whitelist that does not pass the check (an invalid or repeated address) is a change.
unsigned DeviceInputDifferences(const TDispositivoRec& disp, const TDeviceInput& input);
// Whether any field differs so (DeviceInputDifferences).
bool DeviceInputDiffers(const TDispositivoRec& disp, const TDeviceInput& input);

// The panel refilled from a stored record that may have changed since the panel was loaded (after
// pairing, an XML import, a re-read after a failed write). What the administrator typed and did not
// save stays: a field keeps the panel's input when it differs from the record last loaded (loaded),
// as DeviceInputDifferences tells. Every other field shows the stored record. A typed field the stored
// record changed too, to something else than the panel holds, clashes: keepTyped is asked once with
// all of them (a mask) and says whether they keep the input (true) or take the stored values.
struct TDeviceRefill {
    unsigned Keep = 0;    // fields that keep the panel's input
    unsigned Clashes = 0; // typed fields the stored record changed beneath
};
TDeviceRefill MergeDeviceRefill(const TDispositivoRec& loaded, const TDeviceInput& panel,
                                const TDispositivoRec& stored,
                                const std::function<bool(unsigned clashes)>& keepTyped);
// The question before typed fields are replaced by what the stored record now holds, naming them:
// "Conservar lo escrito" (mrOk: Enter, Esc and the close box too, so nothing typed is replaced by
// mistake) and "Usar lo guardado" (mrIgnore).
std::unique_ptr<TFormConfirm> NewDeviceRefillClashDialog(QWidget* owner, unsigned clashes);

// Saves what the device panel holds, with the checks and steps of "Guardar datos"; false with the
// message that says why (not shown yet: the command that asked shows it in its own words).
using TSavePanelFn = std::function<bool(QString& err)>;
// What a command says when the panel's save it needed failed: lead (a format with one "%s") around
// the save's message, translated; a refusal that closed the vault says it all itself.
QString PanelSaveFailedMessage(const char* lead, const QString& err, const TVaultDB& db);

// ---- Deployment emission ---------------------------------------------------------------------------

// "despliegue-" + the first 8 characters of the identifier without "-" (or "claves") + ".zandor".
QString DeployProposedFileName(const QString& uuid);
// The path with "." + defaultExt appended when it has no extension.
QString WithDefaultExtension(const QString& path, const QString& defaultExt);
// The three lines shown after a successful emission, translated.
QString DeployEmittedMessage(int hours);

class TMainDevice {
public:
    explicit TMainDevice(TVaultDB& db);

    const TDispositivoRec& Disp() const { return FDisp; }
    // The record as the window last loaded it.
    void SetDisp(const TDispositivoRec& disp) { FDisp = disp; }
    // Reads the device record into Disp; false with the vault's message.
    bool Load(QString& err);
    TDevicePanelView View(const QString& exeVersion) const;

    // Saves the typed input over the loaded record and reloads it. False with a Spanish message
    // (badRow > 0 when the whitelist grid was refused at that row); Disp stays as it was then.
    bool Save(TDeviceInput& input, QString& err, int& badRow);

    // The "Emitir a móvil" command: the validity dialog (its hours stored as the new default), the
    // save dialog, the overwrite question, the file, the closing message. owner is the file dialog's
    // owner. Returns true when a file was written; every refusal or failure is shown to the user.
    // savePanel is set when the panel holds input the vault lacks: the phone must get what the window
    // shows, so the command first asks to save it and goes on only once savePanel returns true (Disp
    // is then the saved record); when it cannot, nothing is emitted and the message says why.
    bool EmitDeploy(QWidget* owner, const TSavePanelFn& savePanel = {});

private:
    TVaultDB& FDb;
    TDispositivoRec FDisp;
};
