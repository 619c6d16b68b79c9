/*
 * Implements the key-entry editor's widget-free rules: converting expiry dates between edit text
 * and stored milliseconds, choosing keyboard-combo rows, building grid and URL texts, and the
 * TClaveEditData cycle. Load moves a record into identity members, working lists and a
 * TClaveEditFields for the controls. Validate gathers every finding into a TOvValidar, while
 * Collect rebuilds a record from scratch and stops at the first failure. Both run NormalizeOtp,
 * which rewrites the fields they are given. Values yields what the unsaved-changes test compares.
 * The vault is only read: the device record for the whitelist and the link secret for the
 * credential QR.
 */
#include "workspace/uclaveedit_data.h"

#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "link/uotpinput.h"
#include "vault/uiconres.h"
#include "workspace/uclaveotp.h"
#include "workspace/ukblayouts.h"
#include "workspace/usecuenciaedit_pasos.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

// ---- Expiry date ------------------------------------------------------------------------------------

namespace {
// Both bounds are exclusive, so 2/1/1970 and 1/1/2100 fall outside and CaducidadFromText passes
// such texts on to ParseFechaCaducidad.
bool withinControlRange(const QDate& d) {
    return d.isValid() && d > QDate(1970, 1, 2) && d < QDate(2100, 1, 1);
}
} // namespace

// "5/3/2030" and "05/03/2030" both parse; any other shape gives an invalid QDate.
QDate CaducidadControlDate(const QString& text) {
    return QDate::fromString(text.trimmed(), QStringLiteral("d/M/yyyy"));
}

// Both outputs are reset first, so a false return never leaves an earlier expiry behind. Example:
// "15/6/2030" is in range and becomes UtcDayToUnixMs(2030, 6, 15); "15062030" fails the d/M/yyyy
// parse and goes to ParseFechaCaducidad.
bool CaducidadFromText(const QString& text, qint64& expiry, QString& err) {
    expiry = 0;
    err.clear();
    if (text.trimmed().isEmpty()) return true;
    const QDate d = CaducidadControlDate(text);
    if (withinControlRange(d)) {
        expiry = UtcDayToUnixMs(d.year(), d.month(), d.day());
        return true;
    }
    return ParseFechaCaducidad(text, expiry, err);
}

QString CaducidadTextFor(qint64 expiry) {
    // Zero and negative values both mean no expiry.
    if (expiry < 1) return {};
    const QDateTime dt = UnixMsToDateTime(expiry);
    // This matches the lower bound of withinControlRange: a stored instant at or before 2/1/1970
    // 00:00 UTC shows as blank text, and saving that blank stores 0.
    if (!dt.isValid() || dt <= QDateTime(QDate(1970, 1, 2), QTime(0, 0), QTimeZone::utc())) return {};
    return FormatFechaCaducidad(expiry);
}

// ---- Keyboard layout combo --------------------------------------------------------------------------

int SelectKeyboardLayoutIndex(const QString& code) {
    // "auto" becomes the empty code, so it finds the same row as an unknown code does when row 0's
    // code is empty.
    QString c = code.trimmed();
    if (c.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) c.clear();
    for (int i = 0; i < C_KB_LAYOUT_COUNT; ++i)
        if (c.compare(QLatin1String(C_KB_LAYOUTS[i].Code), Qt::CaseInsensitive) == 0) return i;
    return 0;
}

QString KeyboardLayoutItemText(int row) {
    // A row outside the table gives an empty text instead of reading past C_KB_LAYOUTS.
    if (row < 0 || row >= C_KB_LAYOUT_COUNT) return {};
    const QString label = TranslateTR(QString::fromUtf8(C_KB_LAYOUTS[row].LabelText));
    const QString code = QString::fromLatin1(C_KB_LAYOUTS[row].Code);
    return code.isEmpty() ? label : code + QStringLiteral(" — ") + label;
}

// ---- Grid texts -------------------------------------------------------------------------------------

QString AdjuntoSizeText(qint64 bytes) {
    // Negative sizes also show the dash.
    if (bytes <= 0) return QStringLiteral("—");
    if (bytes < 1024) return FormatTR(QStringLiteral("%d bytes"), bytes);
    // Example: 1536 bytes gives 1.5 KB, formatted as "1.5 KB (1536 bytes)". In a comma locale, the
    // first "1.5" becomes "1,5"; the byte count has no separator to clash with.
    const double kb = double(bytes) / 1024.0;
    QString text = FormatTR(QStringLiteral("%.1f KB (%d bytes)"), kb, bytes);
    // The formatter writes a point; the user reads the decimal separator of the locale.
    const QString plain = QLocale::c().toString(kb, 'f', 1);
    const QString local = QLocale().toString(kb, 'f', 1);
    if (plain != local) {
        const qsizetype at = text.indexOf(plain);
        if (at >= 0) text.replace(at, plain.size(), local);
    }
    return text;
}

QString ShortenGridText(const QString& text) {
    return ShortenUtf8(text, 80, 77);
}

// ---- URL button -------------------------------------------------------------------------------------

QString UrlForOpening(const QString& url) {
    const QString u = url.trimmed();
    if (u.isEmpty() || u.contains(QLatin1String("://")) || u.startsWith(QLatin1String("\\\\"))) return u;
    return QStringLiteral("https://") + u;
}

// ---- TClaveEditData ---------------------------------------------------------------------------------

namespace {
QString translated(const QString& msg) {
    return TranslateTR(msg);
}

// Each item is flattened into a QVariantList so that QVariant equality compares every field,
// including Orden and the data bytes; a reorder or changed content then counts as a change.
QVariantList adjuntoValues(const TAdjuntoArray& list) {
    QVariantList out;
    for (const TAdjuntoRec& a : list)
        out << QVariant(QVariantList{a.Nombre, a.KeepassUuid, a.Notas, a.Orden, a.Datos});
    return out;
}

QVariantList scriptValues(const TScriptArray& list) {
    QVariantList out;
    for (const TScriptRec& s : list)
        out << QVariant(QVariantList{s.Descripcion, s.Notas, s.Script, s.PasoAPaso, s.Orden});
    return out;
}

QVariantList secuenciaValues(const TSecuenciaArray& list) {
    QVariantList out;
    for (const TSecuenciaRec& s : list)
        out << QVariant(QVariantList{s.Descripcion, s.Notas, s.PasosJson, s.Orden});
    return out;
}
} // namespace

TClaveEditFields TClaveEditData::Load(const TClaveRec& rec, bool isNew) {
    Id = rec.Id;
    CreatedAt = rec.CreatedAt;
    UpdatedAt = rec.UpdatedAt;
    GrupoId = rec.GrupoId;

    Icono = rec.Icono;
    // Only a new entry gets the default icon; an existing entry without one stays without.
    if (isNew && Icono.isEmpty()) LoadDefaultIconBytes(Icono);

    // The legacy single attachment is converted only when the list is empty, and it gets a fresh
    // UUID on each load.
    if (rec.Adjuntos.empty() && !rec.Adjunto.isEmpty()) {
        TAdjuntoRec a = NewAdjuntoRec();
        a.KeepassUuid = NewStandardUuid();
        a.Nombre = rec.AdjuntoNombre;
        a.Datos = rec.Adjunto;
        Adjuntos = {a};
    } else {
        Adjuntos = rec.Adjuntos;
    }

    KeepassUuid = rec.KeepassUuid.trimmed();
    // The generated UUID is kept in KeepassUuid and appears in Values, so the snapshot taken after
    // Load already contains it and does not report it as a change.
    if (KeepassUuid.isEmpty()) KeepassUuid = NewStandardUuid();

    // A legacy script made only of blanks is dropped rather than becoming an empty list item.
    if (rec.Scripts.empty() && !rec.Script.trimmed().isEmpty()) {
        TScriptRec s = NewScriptRec();
        s.Descripcion = QStringLiteral("Script");
        s.Script = rec.Script;
        s.PasoAPaso = rec.ScriptPasoAPaso;
        s.Orden = 0;
        Scripts = {s};
    } else {
        Scripts = rec.Scripts;
    }
    Secuencias = rec.Secuencias;

    TClaveEditFields f;
    f.GrupoId = rec.GrupoId;
    f.Titulo = rec.Titulo;
    f.Usuario = rec.Usuario;
    f.Clave = rec.Clave;
    f.Otp = rec.ClaveOtp;
    f.OtpDesc = rec.OtpDesc;
    f.Url = rec.Url;
    f.Pin = rec.PinUsoClave;
    f.Notas = rec.Notas;
    f.TextoLibre = rec.TextoLibre;
    f.Mac = rec.BtMac;
    f.Desactivada = rec.Desactivada;
    f.EnviarEnter = rec.EnviarEnter;
    f.Favorito = rec.Favorito;
    f.RequiereBiometria = rec.RequiereBiometria;
    f.OcultarClave = rec.OcultarClave;
    // Detection runs only for a new entry; an existing entry with a blank layout stays on row 0.
    const QString layout =
        isNew && rec.KeyboardLayout.trimmed().isEmpty() ? DetectWindowsKeyboardLayout() : rec.KeyboardLayout;
    // Going through the row index means an unknown code or "auto" is stored as row 0's code, so
    // the field always names a combo row.
    f.KeyboardLayout = KbLayoutCodeAt(SelectKeyboardLayoutIndex(layout));
    f.Caducidad = CaducidadTextFor(rec.FechaCaducidad);
    return f;
}

bool TClaveEditData::NormalizeOtp(TClaveEditFields& f, QString& err) const {
    err.clear();
    // A blank OTP input passes untouched and no parsing is tried.
    if (f.Otp.trimmed().isEmpty()) return true;
    TOtpParseInfo info;
    if (!ParseOtpInput(f.Otp, info, err)) return false;
    f.Otp = info.Secret;
    // The description and title are filled only when blank, so text the user typed wins over what
    // the input suggests.
    if (f.OtpDesc.trimmed().isEmpty()) f.OtpDesc = info.Desc;
    if (f.Titulo.trimmed().isEmpty() && !info.SuggestedTitle.isEmpty()) f.Titulo = info.SuggestedTitle;
    return true;
}

bool TClaveEditData::CheckWhitelist(const QString& mac, QString& err) const {
    err.clear();
    // With no open vault nothing is checked; a failed device load or a thrown exception becomes a
    // failed check carrying its message.
    if (!Db || !Db->IsOpen()) return true;
    TDispositivoRec dev;
    try {
        if (!Db->LoadDispositivo(dev, err)) return false;
    } catch (const std::exception& e) {
        err = QString::fromUtf8(e.what());
        return false;
    }
    return ValidateClaveMacAgainstWhitelist(mac, dev.MacAutorizadas, err);
}

void TClaveEditData::FillLists(TClaveRec& rec) const {
    // Each list is set before its Sync call, which mirrors it into the record's legacy
    // single-value fields.
    rec.Adjuntos = Adjuntos;
    SyncLegacyAdjuntoFromList(rec);
    rec.Scripts = Scripts;
    SyncLegacyScriptFromList(rec);
    rec.Secuencias = Secuencias;
}

void TClaveEditData::Validate(TClaveEditFields& f, TOvValidar& v) const {
    QString err;
    // The title is tested before normalisation, so an otpauth title filled in by this pass still
    // reports "title required" here. Collect tests after normalising and accepts it.
    if (f.Titulo.trimmed().isEmpty()) v.AddError(translated(QStringLiteral("El título es obligatorio.")));
    if (!NormalizeOtp(f, err)) v.AddError(translated(err));
    const QString mac = f.Mac.trimmed();
    if (!IsValidBtMac(mac)) v.AddError(translated(QStringLiteral("MAC Bluetooth no válida.")));
    if (!CheckWhitelist(mac, err)) v.AddError(translated(err));
    if (Utf8Len(f.TextoLibre) > C_CLAVE_TEXTO_MAX)
        v.AddError(
            FormatTR(QStringLiteral("El texto libre no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX));
    // The list checks run on a scratch record filled by FillLists, so they see the legacy mirrors
    // exactly as Collect builds them.
    TClaveRec scratch = NewClaveRec();
    FillLists(scratch);
    if (!ValidateClaveAdjunto(scratch, err)) v.AddError(translated(err));
    if (!ValidateClaveScripts(scratch, err)) v.AddError(translated(err));
    if (!ValidateClaveSecuencias(scratch, err)) v.AddError(translated(err));
    qint64 expiry = 0;
    // The expiry is parsed only to report unreadable text; the value is discarded.
    if (!CaducidadFromText(f.Caducidad, expiry, err)) v.AddError(translated(err));
}

bool TClaveEditData::Collect(TClaveEditFields& f, TClaveRec& out, QString& err) {
    err.clear();
    TClaveRec rec = NewClaveRec();
    rec.Id = Id;
    // A combo value of 0 or less keeps the group held from Load. The member is updated so that
    // later collections keep the chosen group.
    GrupoId = f.GrupoId > 0 ? f.GrupoId : GrupoId;
    rec.GrupoId = GrupoId;
    rec.CreatedAt = CreatedAt;
    rec.UpdatedAt = UpdatedAt;
    rec.Icono = Icono;
    // Normalising comes before the title is copied, so a suggested title counts for the title
    // check below.
    if (!NormalizeOtp(f, err)) return false;
    rec.Titulo = f.Titulo.trimmed();
    rec.Usuario = f.Usuario;
    rec.Clave = f.Clave;
    // A whitespace-only OTP is stored as an empty string; any other text is stored as the parsed
    // secret.
    rec.ClaveOtp = f.Otp.trimmed().isEmpty() ? QString() : f.Otp;
    rec.OtpDesc = f.OtpDesc.trimmed();
    rec.Url = f.Url;
    rec.PinUsoClave = f.Pin;
    rec.Notas = f.Notas;
    rec.TextoLibre = f.TextoLibre;
    rec.Desactivada = f.Desactivada;
    rec.EnviarEnter = f.EnviarEnter;
    rec.Favorito = f.Favorito;
    rec.RequiereBiometria = f.RequiereBiometria;
    rec.OcultarClave = f.OcultarClave;
    rec.EnviarTab = false;
    FillLists(rec);
    rec.KeepassUuid = KeepassUuid;
    rec.KeyboardLayout = f.KeyboardLayout;
    rec.BtMac = f.Mac.trimmed();
    // Checks run in this order and stop at the first failure, which decides which single message
    // the user sees.
    if (!CaducidadFromText(f.Caducidad, rec.FechaCaducidad, err)) return false;

    if (rec.Titulo.isEmpty()) {
        err = QStringLiteral("El título es obligatorio.");
        return false;
    }
    if (!IsValidBtMac(rec.BtMac)) {
        err = QStringLiteral("MAC Bluetooth no válida.");
        return false;
    }
    if (!CheckWhitelist(rec.BtMac, err)) return false;
    if (Utf8Len(rec.TextoLibre) > C_CLAVE_TEXTO_MAX) {
        err = FormatTR(QStringLiteral("El texto libre no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
        return false;
    }
    // rec.Script is the legacy mirror set by FillLists; Validate has no matching check.
    if (Utf8Len(rec.Script) > C_CLAVE_TEXTO_MAX) {
        err = FormatTR(QStringLiteral("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
        return false;
    }
    if (!ValidateClaveAdjunto(rec, err) || !ValidateClaveScripts(rec, err) ||
        !ValidateClaveSecuencias(rec, err))
        return false;
    // out is assigned only here, so a failure leaves the caller's record untouched.
    out = rec;
    return true;
}

QVariantList TClaveEditData::Values(const TClaveEditFields& f) const {
    qint64 expiry = 0;
    QString err;
    // An unreadable expiry counts as 0, so Values never fails.
    if (!CaducidadFromText(f.Caducidad, expiry, err)) expiry = 0;
    return {f.GrupoId,
            f.Titulo.trimmed(),
            f.Usuario,
            f.Clave,
            f.Otp.trimmed(),
            f.OtpDesc.trimmed(),
            f.Url,
            f.Desactivada,
            f.Pin,
            f.EnviarEnter,
            f.Favorito,
            f.Notas,
            f.TextoLibre,
            QVariant(scriptValues(Scripts)),
            QVariant(secuenciaValues(Secuencias)),
            f.RequiereBiometria,
            f.OcultarClave,
            f.KeyboardLayout,
            f.Mac.trimmed(),
            expiry,
            Icono,
            QVariant(adjuntoValues(Adjuntos)),
            KeepassUuid};
}

// ---- Lists ------------------------------------------------------------------------------------------

int TClaveEditData::AddAdjunto(const QString& fileName, const QByteArray& bytes) {
    TAdjuntoRec a = NewAdjuntoRec();
    a.KeepassUuid = NewStandardUuid();
    a.Nombre = fileName;
    a.Datos = bytes;
    // An attachment keeps the order it was given (the vault numbers them when it saves).
    Adjuntos.push_back(a);
    return int(Adjuntos.size() - 1);
}

bool TClaveEditData::CredQrPayload(const TClaveEditFields& f, QString& payload, QString& err) const {
    payload.clear();
    if (f.Clave.trimmed().isEmpty()) {
        err = QStringLiteral("El campo clave está vacío.");
        return false;
    }
    QByteArray secret;
    QString vaultId;
    if (!Db || !Db->GetLinkSecret(secret, vaultId, err)) {
        // Without a vault, the message is replaced; in both cases the pairing hint is appended on
        // a new line.
        if (!Db) err = QStringLiteral("No hay base de datos abierta.");
        err = TranslateTR(err) + QLatin1Char('\n') +
              TranslateTR(QStringLiteral("Configure el emparejamiento en Ajustes."));
        return false;
    }
    TCredQrFields q;
    // The time is taken once, before the texts.
    q.ExpUnix = QDateTime::currentSecsSinceEpoch() + C_CRED_QR_VALIDITY_SEC;
    q.VaultId = vaultId;
    q.Id = Id;
    q.Titulo = f.Titulo;
    q.Usuario = f.Usuario;
    q.Clave = f.Clave;
    q.Otp = f.Otp;
    q.OtpDesc = f.OtpDesc;
    const bool ok = BuildCredQrPayload(q, secret, payload, err);
    // The link secret is zeroed after use, whether the payload was built or not.
    secret.fill('\0');
    return ok;
}

QList<QStringList> TClaveEditData::AdjuntoRows() const {
    QList<QStringList> rows;
    for (const TAdjuntoRec& a : Adjuntos)
        rows << QStringList{a.Nombre, AdjuntoSizeText(a.Datos.size())};
    return rows;
}

QList<QStringList> TClaveEditData::ScriptRows() const {
    // The yes and no texts are translated once, before the loop.
    const QString yes = TranslateTR(QStringLiteral("Sí")), no = TranslateTR(QStringLiteral("No"));
    QList<QStringList> rows;
    for (const TScriptRec& s : Scripts)
        rows << QStringList{s.Descripcion, s.PasoAPaso ? yes : no, ShortenGridText(s.Notas.trimmed())};
    return rows;
}

QList<QStringList> TClaveEditData::SecuenciaRows() const {
    QList<QStringList> rows;
    for (const TSecuenciaRec& s : Secuencias) {
        QString pasos = SecuenciaPasosSummary(s.PasosJson);
        // When no summary can be made, the raw trimmed JSON is shown instead; both texts are
        // shortened for the grid.
        if (pasos.isEmpty()) pasos = s.PasosJson.trimmed();
        rows << QStringList{s.Descripcion, ShortenGridText(pasos), ShortenGridText(s.Notas.trimmed())};
    }
    return rows;
}
