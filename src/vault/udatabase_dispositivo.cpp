// The device record and the pairing state of the vault.
#include "vault/udatabase.h"

#include "base/ovlang.h"
#include "base/uconfig.h"
#include "vault/ucrypto.h"
#include "vault/ucrypto_payload.h"

#include <exception>

namespace {

const char* const kMsgNotOpen = "No hay base de datos abierta.";
const char* const kMsgNotPaired = "Dispositivo no emparejado. Configure el emparejamiento primero.";
const char* const kMsgAlreadyPaired =
    "Si ya existe vínculo, no se permite un segundo PAIR sin revocar antes.";

// Paired means the stored link secret has exactly C_LINK_SECRET_LEN bytes; a secret of any other
// length, empty included, counts as not paired.
bool isPaired(const TDispositivoRec& rec) {
    return rec.LinkSecret.size() == C_LINK_SECRET_LEN;
}

// Called right after the pairing state has been read from a loaded record, so the secret and salt
// copies do not stay in memory while the rest of the method runs.
void wipeDispositivoSecrets(TDispositivoRec& rec) {
    WipeBytes(rec.LinkSecret);
    WipeBytes(rec.PairSalt);
}

} // namespace

// Stops at the first entry whose BtMac the whitelist refuses; err then names that entry's title
// with the translated reason. The loaded list is freed on every path after loading.
bool TVaultDB::ValidateAllClavesMacAgainstWhitelist(const QString& whitelist, QString& err) {
    err.clear();
    // Runs before the IsOpen check, so a whitelist with no lines succeeds even when no database is
    // open.
    if (MacListCsvToLines(whitelist).isEmpty()) return true;
    if (!IsOpen()) {
        err = QString::fromUtf8(kMsgNotOpen);
        return false;
    }
    TClaveList claves;
    if (!LoadClaves(claves, err)) {
        FreeClaveList(claves);
        return false;
    }
    bool ok = true;
    for (const TClaveRec& c : claves) {
        QString why;
        if (!ValidateClaveMacAgainstWhitelist(c.BtMac, whitelist, why)) {
            err = FormatTR(QString::fromUtf8("Clave «%s»: %s"), c.Titulo, TranslateTR(why));
            ok = false;
            break;
        }
    }
    FreeClaveList(claves);
    return ok;
}

bool TVaultDB::SaveDispositivo(const TDispositivoRec& rec, QString& err) {
    err.clear();
    if (!IsOpen()) {
        err = QString::fromUtf8(kMsgNotOpen);
        return false;
    }
    // Every stored entry is checked against the new whitelist before anything is written, so a
    // whitelist that would shut out an existing entry is refused and the row stays as it was.
    if (!ValidateAllClavesMacAgainstWhitelist(rec.MacAutorizadas, err)) return false;
    // The UPDATE leaves the pairing columns (salt, secret, confirmation) untouched; the uuid only
    // selects the row.
    return RunOp(err, [&](QString&) {
        TSqlQuery q(Conn(),
                    QStringLiteral("UPDATE dispositivo SET nombre=:n, usuario=:u, notas=:nt, updated_at=:ua, "
                                   "permite_edicion=:pe, permite_backup=:pb, permite_anadir_claves=:pa, "
                                   "mac_autorizadas=:macs, pair_notas=:pn WHERE uuid=:id"));
        q.bindText(QStringLiteral(":n"), rec.Nombre);
        q.bindText(QStringLiteral(":u"), rec.Usuario);
        q.bindText(QStringLiteral(":nt"), rec.Notas);
        BindTimestampParam(q, QStringLiteral(":ua"), NowMs());
        q.bindInt64(QStringLiteral(":pe"), rec.PermiteEdicion ? 1 : 0);
        q.bindInt64(QStringLiteral(":pb"), rec.PermiteBackup ? 1 : 0);
        q.bindInt64(QStringLiteral(":pa"), rec.PermiteAnadirClaves ? 1 : 0);
        q.bindText(QStringLiteral(":macs"), rec.MacAutorizadas);
        q.bindText(QStringLiteral(":pn"), rec.PairNotas);
        q.bindText(QStringLiteral(":id"), rec.Uuid);
        q.exec();
        return true;
    });
}

bool TVaultDB::UpdateDispositivoUuid(const QString& newUuid, QString& err) {
    err.clear();
    const QString nu = newUuid.trimmed();
    if (nu.isEmpty()) {
        err = QStringLiteral("El UUID no puede estar vacío.");
        return false;
    }
    // A trimmed value counts as too short when Utf8Len gives less than 8.
    if (Utf8Len(nu) < 8) {
        err = QStringLiteral("El UUID es demasiado corto.");
        return false;
    }
    TDispositivoRec rec;
    if (!LoadDispositivo(rec, err)) return false;
    const bool paired = isPaired(rec);
    const QString old = rec.Uuid;
    wipeDispositivoSecrets(rec);
    // Tested before the paired check, so saving the unchanged UUID, say with spaces around it that
    // trimming drops, succeeds even while paired and writes nothing.
    if (old == nu) return true; // nothing to change, nothing to save
    // The UUID is what ConfigurePairing puts into the QR and what GetLinkSecret hands out as the
    // vault id.
    if (paired) {
        err = QStringLiteral("No se puede cambiar el UUID mientras el dispositivo está emparejado. Revocue "
                             "el vínculo primero.");
        return false;
    }
    return RunOp(err, [&](QString&) {
        TSqlQuery q(Conn(), QStringLiteral("UPDATE dispositivo SET uuid=:nu, updated_at=:ua WHERE uuid=:ou"));
        q.bindText(QStringLiteral(":nu"), nu);
        BindTimestampParam(q, QStringLiteral(":ua"), NowMs());
        q.bindText(QStringLiteral(":ou"), old);
        q.exec();
        return true;
    });
}

bool TVaultDB::GetLinkSecret(QByteArray& linkSecret, QString& vaultId, QString& err) {
    err.clear();
    // Both outputs are cleared first, so a failure never leaves an earlier secret or vault id in
    // them.
    WipeBytes(linkSecret);
    vaultId.clear();
    TDispositivoRec rec;
    if (!LoadDispositivo(rec, err)) return false;
    if (!isPaired(rec)) {
        wipeDispositivoSecrets(rec);
        err = QString::fromUtf8(kMsgNotPaired);
        return false;
    }
    // The copy must not share its buffer with rec, because rec's secret is wiped two lines further
    // on.
    linkSecret = QByteArray(rec.LinkSecret.constData(), rec.LinkSecret.size()); // a deep copy of our own
    vaultId = rec.Uuid;
    wipeDispositivoSecrets(rec);
    return true;
}

bool TVaultDB::ConfigurePairing(const QString& pairPin, int validityMinutes, QString& pairQr, QString& err) {
    err.clear();
    pairQr.clear();
    const QString pin = pairPin.trimmed();
    // The PIN is trimmed first: " 123456 " is accepted, while "12345a" passes the length test and
    // is then refused below.
    if (pin.size() != C_PAIR_PIN_LEN) {
        err = QStringLiteral("El PIN debe tener exactamente 6 dígitos.");
        return false;
    }
    for (const QChar c : pin) {
        // Only ASCII 0 to 9 pass; digits from other scripts are refused.
        if (c < u'0' || c > u'9') {
            err = QStringLiteral("El PIN solo puede contener dígitos.");
            return false;
        }
    }
    TDispositivoRec rec;
    if (!LoadDispositivo(rec, err)) return false;
    const bool paired = isPaired(rec);
    wipeDispositivoSecrets(rec);
    // A new secret would silently cut off the phone that holds the current one: revoke first.
    if (paired) {
        err = QString::fromUtf8(kMsgAlreadyPaired);
        return false;
    }

    // The chosen validity becomes the new default even if pairing fails further on.
    const int minutes = ClampPairValidityMinutes(validityMinutes);
    SavePairValidityMinutes(minutes);
    const qint64 issuedAt = NowMs() / 1000;
    // For example, with 10 minutes and issuedAt 1000, expiresAt is 1600, both in Unix seconds.
    const qint64 expiresAt = issuedAt + qint64(minutes) * 60;

    QByteArray salt = RandomBytes(C_SALT_LEN);
    QByteArray secret = RandomBytes(C_LINK_SECRET_LEN);
    auto wipeAll = [&] {
        WipeBytes(salt);
        WipeBytes(secret);
    };
    // A short read from RandomBytes is refused rather than stored as a secret of the wrong length.
    if (salt.size() != C_SALT_LEN || secret.size() != C_LINK_SECRET_LEN) {
        wipeAll();
        err = QStringLiteral("No se pudo generar material criptográfico.");
        return false;
    }
    QString payload;
    // The QR is built before the database is touched, so a failure here leaves the stored pairing
    // state unchanged.
    if (!EncryptPairQr(rec.Uuid, secret, pin, issuedAt, expiresAt, payload)) {
        wipeAll();
        err = QStringLiteral("No se pudo cifrar el QR de emparejamiento.");
        return false;
    }
    // The new salt and secret replace the stored ones and the confirmation is reset, so the
    // pairing has to be confirmed again through SetPairingConfirmed.
    const bool ok = RunOp(err, [&](QString&) {
        TSqlQuery q(Conn(),
                    QStringLiteral("UPDATE dispositivo SET pair_salt=:ps, link_secret=:ls, pair_confirmed=0, "
                                   "pair_confirmed_at=0, updated_at=:ua WHERE uuid=:id"));
        SetBlobParam(q, QStringLiteral(":ps"), salt);
        SetBlobParam(q, QStringLiteral(":ls"), secret);
        BindTimestampParam(q, QStringLiteral(":ua"), NowMs());
        q.bindText(QStringLiteral(":id"), rec.Uuid);
        q.exec();
        return true;
    });
    wipeAll();
    // The QR is handed out only when its secret was stored, so a caller never gets a QR the vault
    // cannot match.
    if (ok) pairQr = payload;
    return ok;
}

// There is no paired check: revoking an unpaired device simply writes the same cleared state again
// and refreshes updated_at.
bool TVaultDB::RevokePairing(QString& err) {
    err.clear();
    TDispositivoRec rec;
    if (!LoadDispositivo(rec, err)) return false;
    wipeDispositivoSecrets(rec);
    return RunOp(err, [&](QString&) {
        TSqlQuery q(Conn(), QStringLiteral(
                                "UPDATE dispositivo SET pair_salt=NULL, link_secret=NULL, pair_confirmed=0, "
                                "pair_confirmed_at=0, updated_at=:ua WHERE uuid=:id"));
        BindTimestampParam(q, QStringLiteral(":ua"), NowMs());
        q.bindText(QStringLiteral(":id"), rec.Uuid);
        q.exec();
        return true;
    });
}

bool TVaultDB::SetPairingConfirmed(bool confirmed, QString& err) {
    err.clear();
    TDispositivoRec rec;
    if (!LoadDispositivo(rec, err)) return false;
    const bool paired = isPaired(rec);
    wipeDispositivoSecrets(rec);
    // Only confirming needs a pairing; withdrawing a confirmation is always allowed.
    if (confirmed && !paired) {
        err = QStringLiteral("Configure primero el vínculo (QR + PIN) antes de confirmar.");
        return false;
    }
    // One timestamp serves both columns, so on confirmation pair_confirmed_at equals updated_at.
    const qint64 now = NowMs();
    return RunOp(err, [&](QString&) {
        TSqlQuery q(Conn(),
                    QStringLiteral("UPDATE dispositivo SET pair_confirmed=:pc, pair_confirmed_at=:pca, "
                                   "updated_at=:ua WHERE uuid=:id"));
        q.bindInt64(QStringLiteral(":pc"), confirmed ? 1 : 0);
        if (confirmed)
            BindTimestampParam(q, QStringLiteral(":pca"), now);
        else
            q.bindInt64(QStringLiteral(":pca"), 0);
        BindTimestampParam(q, QStringLiteral(":ua"), now);
        q.bindText(QStringLiteral(":id"), rec.Uuid);
        q.exec();
        return true;
    });
}
