#pragma once
// The deployment document for the paired phone (JSON, data version 4). The phone reads it with
// fixed member names, order and value forms, so it is written by hand, compact, member by member.
#include "vault/udatabase_records.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

inline constexpr int C_EXPORT_DATAVERSION = 4;
// The group itself and at most 12 ancestors are looked at when deciding exclusion.
inline constexpr int C_DEPLOY_MAX_GROUP_WALK = 13;

// Installation identity strings carried by the document; this installation has none.
inline const QString C_DEPLOY_LICENSEE_NAME = QString();
inline const QString C_DEPLOY_LICENSE_UUID = QString();

// Standard Base64 with padding, no line breaks; empty for no bytes.
QString BytesToBase64Json(const QByteArray& data);

// JSON array texts (UTF-8) of one key entry's child lists, with the deployment filters: attachments
// with at least one byte, scripts whose text is not blank, sequences whose description is not blank.
// The steps go under "pasos" as raw JSON, as stored when they are a strict JSON (RFC 8259) array; an
// array that only a lenient reader accepts goes there in its strict compact form, and steps that are
// no JSON array at all (a damaged row) as an empty list, so that one sequence cannot make the whole
// document unreadable. "pasosJson" always carries the stored text, as a JSON string.
QByteArray AdjuntosToJsonArray(const TAdjuntoArray& list);
QByteArray ScriptsToJsonArray(const TScriptArray& list);
QByteArray SecuenciasToJsonArray(const TSecuenciaArray& list);

// Whether a group is left out of the deployment: it or one of its ancestors is disabled. A group id
// that is not in the list counts as not excluded.
bool GrupoExcludedFromDeploy(qint64 grupoId, const TGrupoList& grupos);

// The whole document. grupos and claves come in the order the vault lists them; excluded groups,
// entries in excluded groups and disabled entries are left out here. issuedAtSec is Unix seconds;
// validityHours is clamped to 1..8760.
QByteArray BuildDeployJson(const TDispositivoRec& dispositivo, const QString& vaultId,
                           const TGrupoList& grupos, const TClaveList& claves, qint64 issuedAtSec,
                           int validityHours);
