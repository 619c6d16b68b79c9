// What the settings dialog decides: the checks before each command and the texts of a dongle query.
#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "interchange/uvaultxml_import.h"
#include "link/udongle.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "workspace/uajustes.h"

namespace {

// Shared by the three checks that need an open vault. It goes through TranslateTR at each use, so
// the message follows the language in force when the check runs.
const QString kNoVault = QStringLiteral("No hay base de datos abierta.");

} // namespace

// Binds the model to db. Every check and command below reads or writes the vault through FDb.
TAjustesModel::TAjustesModel(TVaultDB& db) : FDb(db) {}

// Gives the open vault's path, or a translated notice when no vault is open.
QString TAjustesModel::VaultInfoText() const {
    if (FDb.IsOpen()) return FDb.VaultPath();
    return TranslateTR(QStringLiteral("Sin base de datos abierta."));
}

// With no vault open, only that one error is recorded and the rest is skipped. Otherwise the
// length error and the mismatch error can both be recorded on the same call. The confirmation
// question is added only when neither was.
void TAjustesModel::ValidarCambiarClave(const QString& nueva, const QString& repetida, TOvValidar& v) const {
    if (!FDb.IsOpen()) {
        v.AddError(TranslateTR(kNoVault));
        return;
    }
    bool refused = false;
    // The length is counted in UTF-8 bytes, not characters: "ñ" counts 2, so accented passwords
    // reach C_MIN_PASS_LEN with fewer characters.
    if (nueva.toUtf8().size() < C_MIN_PASS_LEN) {
        v.AddError(
            FormatTR(QStringLiteral("La nueva clave debe tener al menos %d caracteres."), C_MIN_PASS_LEN));
        refused = true;
    }
    if (nueva != repetida) {
        v.AddError(TranslateTR(QStringLiteral("Las dos claves no coinciden.")));
        refused = true;
    }
    if (!refused)
        v.AddConfirmation(TranslateTR(QStringLiteral("¿Cambiar la clave de cifrado de esta base de datos?")));
}

// Checks nothing itself. The result and err come straight from the vault's ChangePassword, so
// ValidarCambiarClave has to be run first.
bool TAjustesModel::CambiarClave(const QString& nueva, QString& err) {
    return FDb.ChangePassword(nueva, err);
}

// Both passwords are compared after trimming. The trimmed first one is returned on every path,
// even with no vault open, so the export can use the text that was checked.
QString TAjustesModel::ValidarExportXml(const QString& clave, const QString& repetida, TOvValidar& v) const {
    const QString p1 = TrimBlanksAndControls(clave);
    const QString p2 = TrimBlanksAndControls(repetida);
    if (!FDb.IsOpen()) {
        v.AddError(TranslateTR(kNoVault));
        return p1;
    }
    // The unencrypted-export question is asked only when both trimmed texts match and are empty.
    // An empty first text with a non-empty second one gives only the mismatch error.
    if (p1 != p2) {
        v.AddError(TranslateTR(QStringLiteral("Las dos claves de exportación no coinciden.")));
    } else if (p1.isEmpty()) {
        v.AddConfirmation(
            TranslateTR(QStringLiteral("Va a exportar la base de datos sin cifrado. Cualquiera con acceso "
                                       "al fichero podrá leer las claves. ¿Continuar?")));
    }
    // Checked apart from the match: "abc" against "abd" records two errors, the mismatch and the
    // short length. An empty password is exempt here, because it means an unencrypted export.
    if (!p1.isEmpty() && p1.toUtf8().size() < C_MIN_ENCRYPT_LEN)
        v.AddError(TranslateTR(
            QStringLiteral("La clave de cifrado debe tener al menos 6 caracteres (o déjela vacía).")));
    return p1;
}

bool TAjustesModel::ExportXml(const QString& fileName, const QString& clave, QString& err,
                              const TVaultXmlProgressProc& progress) {
    // Cleared before each export so that ExportLeftOutNotes describes only the latest one.
    // ExportVaultXml fills it through the pointer.
    FExportLeftOut = {};
    return ExportVaultXml(FDb, fileName, clave, err, progress, &FExportLeftOut);
}

QStringList TAjustesModel::ExportLeftOutNotes() const {
    return LeftOutNotes(FExportLeftOut);
}

// Returns an empty list when nothing was left out. Otherwise: a heading, one line per kind with a
// non-zero count, then the closing advice. For example, AdjuntosOmitidos 3 from
// ClavesVariosAdjuntos 2, with Historial and both identifier counts at 0, gives three lines:
// heading, attachments, advice.
QStringList TAjustesModel::LeftOutNotes(const TVaultXmlLeftOut& l) {
    if (!l.Any()) return {};
    QStringList notes{
        TranslateTR(QStringLiteral("El fichero no es una copia completa de la base de datos. No contiene:"))};
    if (l.AdjuntosOmitidos > 0)
        notes << FormatTR(
            QStringLiteral("%d adjunto(s) de %d clave(s) con más de un adjunto (solo se exporta "
                           "el primero de cada clave)."),
            l.AdjuntosOmitidos, l.ClavesVariosAdjuntos);
    if (l.Historial > 0)
        notes << FormatTR(QStringLiteral("%d versión(es) anterior(es) de claves del historial."),
                          int(l.Historial));
    // A single line covers both identifier counts, and is written if either one is non-zero.
    if (l.GruposKeePass > 0 || l.ClavesKeePass > 0)
        notes << FormatTR(QStringLiteral("Los identificadores KeePass de %d grupo(s) y %d clave(s)."),
                          l.GruposKeePass, l.ClavesKeePass);
    notes << TranslateTR(QStringLiteral(
        "Para una copia completa, guarde una copia del fichero de la base de datos (.zandordb)."));
    return notes;
}

// When a vault is open, the confirmation is the only entry recorded. The trimmed password is
// returned even when the vault check fails.
QString TAjustesModel::ValidarImportXml(const QString& clave, TOvValidar& v) const {
    if (!FDb.IsOpen())
        v.AddError(TranslateTR(kNoVault));
    else
        v.AddConfirmation(TranslateTR(QStringLiteral(
            "Se reemplazarán todos los grupos y claves de la base abierta por los del fichero. El "
            "UUID y el emparejamiento del dispositivo se conservan. ¿Continuar?")));
    return TrimBlanksAndControls(clave);
}

bool TAjustesModel::ImportXml(const QString& fileName, const QString& clave, QString& err,
                              const TVaultXmlProgressProc& progress) {
    if (!ImportVaultXml(FDb, fileName, clave, err, progress)) return false;
    // The flag is set only after a successful import. A failed import leaves it as it was, so it
    // can stay true from an earlier import.
    FVaultDataChanged = true;
    return true;
}

// Reads the file on its own, with a cancellation test, so that the bytes can later go to
// ImportXmlBytes without reading the file again.
bool TAjustesModel::ReadImportFile(const QString& fileName, QByteArray& bytes, QString& err,
                                   const std::function<bool()>& cancelled) {
    return ReadImportXmlFile(fileName, bytes, err, cancelled);
}

bool TAjustesModel::ImportXmlBytes(QByteArray& bytes, const QString& clave, QString& err,
                                   const TVaultXmlProgressProc& progress) {
    // Same rule as ImportXml: FVaultDataChanged changes only when the import succeeds.
    if (!ImportVaultXmlBytes(FDb, bytes, clave, err, progress)) return false;
    FVaultDataChanged = true;
    return true;
}

QString TAjustesModel::DongleInfoText(const TDongleProbeResult& r) {
    // A firmware text that is blank after trimming is replaced by the translated hint to update.
    const QString fw = r.Firmware.trimmed();
    const QStringList lines{
        FormatTR(QStringLiteral("Versión firmware: %s"),
                 fw.isEmpty() ? TranslateTR(QStringLiteral("(desconocida — actualice el dongle a FW ≥ 1.19)"))
                              : fw),
        FormatTR(QStringLiteral("Puerto: %s"), r.Port),
        FormatTR(QStringLiteral("MAC: %s"), r.Mac),
        FormatTR(QStringLiteral("Cert presente: %d  válido: %d"), r.CertPresent, r.CertValid),
    };
    // Four lines joined with CRLF. The certificate flags are shown as numbers through %d.
    return lines.join(QStringLiteral("\r\n"));
}

QString TAjustesModel::DongleErrorText(const TDongleProbeResult& r) {
    // Returns an empty result for a blank message and for exactly "Cancelado" (compared
    // untrimmed), so a cancelled query shows no error.
    if (r.ErrMsg.trimmed().isEmpty() || r.ErrMsg == QLatin1String("Cancelado")) return {};
    return TranslateTR(r.ErrMsg);
}
