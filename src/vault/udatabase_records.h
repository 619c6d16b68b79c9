#pragma once
// Value records of the vault, their conversions between memory and the stored forms, the dongle
// address rules and the validators that both the key-entry editor and the vault's writers run.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <vector>

// ---- Limits and formats --------------------------------------------------------------------------

inline constexpr int C_CLAVE_TEXTO_MAX = 2048;      // free text and each script, UTF-8 bytes
inline constexpr int C_SECUENCIA_PASOS_MAX = 32768; // steps text of a sequence, UTF-8 bytes
inline constexpr int C_CLAVE_ADJUNTO_MAX = 1048576; // bytes of each attachment
inline constexpr int C_MAX_GROUP_DEPTH = 10;        // levels below the root group
inline constexpr const char* C_FMT_FECHA = "dd/mm/yyyy";
inline constexpr const char* C_FMT_FECHA_HORA = "dd/mm/yyyy hh:nn:ss";

// ---- Records -------------------------------------------------------------------------------------

struct TAdjuntoRec {
    qint64 Id = 0;
    qint64 ClaveId = 0;
    QString KeepassUuid;
    QString Nombre;
    QByteArray Datos;
    QString Notas;
    qint32 Orden = 0;
    qint64 CreatedAt = 0;
};

struct TScriptRec {
    qint64 Id = 0;
    qint64 ClaveId = 0;
    QString Descripcion;
    QString Notas;
    QString Script;
    bool PasoAPaso = false;
    qint32 Orden = 0;
    qint64 CreatedAt = 0;
};

struct TSecuenciaRec {
    qint64 Id = 0;
    qint64 ClaveId = 0;
    QString Descripcion;
    QString Notas;
    QString PasosJson;
    qint32 Orden = 0;
    qint64 CreatedAt = 0;
};

using TAdjuntoArray = std::vector<TAdjuntoRec>;
using TScriptArray = std::vector<TScriptRec>;
using TSecuenciaArray = std::vector<TSecuenciaRec>;

struct TClaveRec {
    qint64 Id = 0;
    qint64 GrupoId = 0;
    QByteArray Icono;
    QString Titulo;
    QString Usuario;
    QString Clave;
    QString ClaveOtp;
    QString OtpDesc;
    QString Url;
    bool EnviarEnter = false;
    bool EnviarTab = false;
    QString PinUsoClave;
    qint64 FechaCaducidad = 0; // Unix ms of the expiry day at 00:00 UTC; 0 = none
    QString Notas;
    QString TextoLibre;
    QString Script; // mirror of the first item of Scripts
    bool ScriptPasoAPaso = false;
    TScriptArray Scripts;
    TSecuenciaArray Secuencias;
    bool RequiereBiometria = false;
    bool OcultarClave = false;
    QString KeyboardLayout;
    qint64 CreatedAt = 0;
    qint64 UpdatedAt = 0;
    QString BtMac;
    bool Favorito = false;
    bool Desactivada = false;
    QByteArray Adjunto; // mirror of the first item of Adjuntos
    QString AdjuntoNombre;
    TAdjuntoArray Adjuntos;
    QString KeepassUuid;
};

struct TGrupoRec {
    qint64 Id = 0;
    QString Titulo;
    QString Notas;
    qint64 IdPadre = 0; // 0 for the root group
    qint64 CreatedAt = 0;
    QByteArray Icono;
    QString KeepassUuid;
    bool Desactivado = false;
};

struct TDispositivoRec {
    QString Uuid;
    QString Nombre;
    QString Usuario;
    QString Notas;
    qint64 CreatedAt = 0;
    qint64 UpdatedAt = 0;
    bool PermiteEdicion = false;
    bool PermiteBackup = false;
    bool PermiteAnadirClaves = false;
    QByteArray PairSalt;
    QByteArray LinkSecret;
    bool PairConfirmed = false;
    qint64 PairConfirmedAt = 0;
    QString MacAutorizadas; // the whitelist as typed
    QString PairNotas;
    bool operator==(const TDispositivoRec&) const = default;
};

struct THistorialClaveRec {
    qint64 Id = 0;
    qint64 ClaveId = 0;
    QString Titulo;
    QString Snapshot;
    qint64 CreatedAt = 0;
};

// What the main window's tree shows of a key entry and of a group, read without icons, secrets or
// child lists (the light readers' rows).
struct TClaveRow {
    qint64 Id = 0;
    qint64 GrupoId = 0;
    QString Titulo;
    QString Usuario;
    qint64 FechaCaducidad = 0; // as TClaveRec::FechaCaducidad
};

struct TGrupoRow {
    qint64 Id = 0;
    qint64 IdPadre = 0; // 0 for the root group
    QString Titulo;
};

// Lists own their records by value; the Free* routines only empty them.
using TClaveList = std::vector<TClaveRec>;
using TGrupoList = std::vector<TGrupoRec>;
using TClaveRowList = std::vector<TClaveRow>;
using TGrupoRowList = std::vector<TGrupoRow>;
using THistorialList = std::vector<THistorialClaveRec>;

// ---- Constructors and list routines --------------------------------------------------------------

TClaveRec NewClaveRec();
void ApplyNewClaveDefaults(TClaveRec& rec); // EnviarEnter from the stored default
TGrupoRec NewGrupoRec();
TAdjuntoRec NewAdjuntoRec();
TScriptRec NewScriptRec();
TSecuenciaRec NewSecuenciaRec(); // steps "[]", created now
QString NewStandardUuid();       // 36 lower-case characters, no braces
QString KeePassAdjuntoUuid(const QString& entryUuid, const QString& fileName);

void ClearAdjuntos(TAdjuntoArray& list);
void ClearScripts(TScriptArray& list);
void ClearSecuencias(TSecuenciaArray& list);
void CopyAdjuntos(const TAdjuntoArray& src, TAdjuntoArray& dst);
void CopyScripts(const TScriptArray& src, TScriptArray& dst);
void CopySecuencias(const TSecuenciaArray& src, TSecuenciaArray& dst);
bool SameAdjuntos(const TAdjuntoArray& a, const TAdjuntoArray& b);
bool SameScripts(const TScriptArray& a, const TScriptArray& b);
bool SameSecuencias(const TSecuenciaArray& a, const TSecuenciaArray& b);
void SyncLegacyAdjuntoFromList(TClaveRec& rec);
void SyncLegacyScriptFromList(TClaveRec& rec);
void FreeClaveList(TClaveList* list);
void FreeGrupoList(TGrupoList* list);
void FreeHistorialList(THistorialList* list);
inline void FreeClaveList(TClaveList& list) {
    FreeClaveList(&list);
}
inline void FreeGrupoList(TGrupoList& list) {
    FreeGrupoList(&list);
}
inline void FreeHistorialList(THistorialList& list) {
    FreeHistorialList(&list);
}

// ---- Time and number conversions -----------------------------------------------------------------

inline constexpr qint64 C_MS_THRESHOLD = 100000000000LL; // values from here on are milliseconds
inline constexpr qint64 C_SECS_2000 = 946684800LL;       // 2000-01-01 00:00:00 UTC
inline constexpr qint64 C_SECS_2100 = 4102444800LL;      // 2100-01-01 00:00:00 UTC

qint64 NowUnixMs();                       // whole seconds times 1000
QDateTime UnixMsToDateTime(qint64 value); // UTC; a null QDateTime is the zero date (none)
bool IsFechaCaducada(qint64 expiry);
qint64 TimestampMsToDb(qint64 ms);
qint64 TimestampDbToMs(qint64 stored);
qint64 CaducidadMsToDb(qint64 expiry); // YYYYMMDD or 0
qint64 CaducidadDbToMs(qint64 stored);
QString FormatFechaCaducidad(qint64 expiry); // "dd/mm/yyyy" or empty
QString FormatFechaHoraMs(qint64 value);     // "dd/mm/yyyy hh:nn:ss" local, or "(sin fecha)"
bool ParseFechaCaducidad(const QString& text, qint64& expiry, QString& err);
bool TryParseInt64Flexible(const QString& text, qint64& value);

// Unix ms of the given calendar day at 00:00 UTC; 0 when the date does not exist.
qint64 UtcDayToUnixMs(int year, int month, int day);

// LIKE pattern escaper for "... LIKE :q ESCAPE '\'".
QString EscapeSqlLike(const QString& text);

// ---- Field readers and parameter binders (on the statement layer of usqlite.h) --------------------

class TSqlField;
class TSqlQuery;

qint64 ReadInt64Field(const TSqlField& field);     // text first (flexible), then integer, then float
qint64 ReadInt64FieldRaw(const TSqlField& field);  // integer first, then float, then text
qint64 ReadTimestampField(const TSqlField& field); // stored seconds -> ms
qint64 ReadCaducidadField(const TSqlField& field); // stored YYYYMMDD -> ms
void BindIdParam(TSqlQuery& q, const QString& name, qint64 value);
void BindTimestampParam(TSqlQuery& q, const QString& name, qint64 ms);
void BindCaducidadParam(TSqlQuery& q, const QString& name, qint64 expiry); // YYYYMMDD or NULL
void SetFechaCaducidadParam(TSqlQuery& q, const QString& name, qint64 expiry);
void SetBlobParam(TSqlQuery& q, const QString& name, const QByteArray& bytes); // empty -> NULL

// JSON string writer of the history snapshots and the deployment JSON: quotes, escapes the double
// quote, the backslash and control bytes, copies every other UTF-8 byte unchanged.
QByteArray JsonEscUtf8(const QByteArray& utf8);
QString JsonEsc(const QString& s);
// The compact history snapshot of a key entry (members in a fixed order).
QString ClaveToSnapshotJson(const TClaveRec& rec);
QByteArray ClaveToSnapshotJsonUtf8(const TClaveRec& rec); // the same, in UTF-8
class TSqlConnection;
// Appends a snapshot of a saved entry (Id >= 1) inside the caller's operation; raises ESqlError.
void AppendHistorialClave(TSqlConnection& conn, const TClaveRec& rec, qint64 createdAtMs);

// ---- Dongle addresses and whitelist ---------------------------------------------------------------

QString NormalizeBtMac(const QString& text);
bool IsValidBtMac(const QString& text);
bool IsMacListSeparator(QChar c);
QString MacListCsvToLines(const QString& whitelist);
QString MacListCsvToJsonArray(const QString& whitelist);
bool MacIsInWhitelist(const QString& address, const QString& whitelist);
bool ValidateClaveMacAgainstWhitelist(const QString& address, const QString& whitelist, QString& err);

// ---- Key-entry validators --------------------------------------------------------------------------

// The first two also bring the entry's legacy fields in line with its lists.
bool ValidateClaveAdjunto(TClaveRec& rec, QString& err);
bool ValidateClaveScripts(TClaveRec& rec, QString& err);
bool ValidateClaveSecuencias(const TClaveRec& rec, QString& err);
// The content rules of the vault's key-entry writers, in their order, against the given whitelist:
// the preferred dongle, the free text, the first script, then the three validators above (the
// legacy fields are brought in line). Title, group and the dongle address format come before it.
bool CheckClaveRules(TClaveRec& rec, const QString& whitelist, QString& err);
bool SecuenciaPasosJsonOk(const QString& pasos);
bool SecuenciaKeyTokenOk(const QString& token);

// Byte length of a text in UTF-8, the unit of every limit above.
inline qsizetype Utf8Len(const QString& s) {
    return s.toUtf8().size();
}
