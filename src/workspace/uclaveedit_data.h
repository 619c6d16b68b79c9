#pragma once
// The key-entry editor's state and rules, without widgets.
//
// TClaveEditData holds what the editor keeps besides its controls: the entry's identity (id, group,
// times, stable UUID), its icon bytes and working copies of its three lists (attachments, typing
// scripts, login sequences). The controls' values travel as TClaveEditFields. Loading a record
// brings old single-value attachments and scripts into the lists; the checks before OK gather every
// finding at once (the TOTP secret through ParseOtpInput, the dongle address against the vault's
// whitelist, the limits in UTF-8 bytes); collecting builds the record the owner of the editor saves.
// The vault is only read (device record for the whitelist); a failed check or collection changes
// nothing but the TOTP normalisation of the fields it was given.
#include "vault/udatabase.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TOvValidar;

// What the editor's controls hold. Notes and free text as they go into the record.
struct TClaveEditFields {
    qint64 GrupoId = 0; // the group combo's group
    QString Titulo;
    QString Usuario;
    QString Clave;
    QString Otp;
    QString OtpDesc;
    QString Url;
    QString Pin;
    QString Notas;
    QString TextoLibre;
    QString Mac;
    QString KeyboardLayout; // code of the selected row, empty for "Automático"
    QString Caducidad;      // the expiry edit's text
    bool Desactivada = false;
    bool EnviarEnter = false;
    bool Favorito = false;
    bool RequiereBiometria = false;
    bool OcultarClave = false;
};

// ---- Expiry date ------------------------------------------------------------------------------------

// The date the expiry edit reads in its text ("d/M/yyyy", blanks around it ignored); null otherwise.
QDate CaducidadControlDate(const QString& text);
// The expiry of the edit's text: 0 for blank text; a date strictly between 2 January 1970 and
// 1 January 2100 as that day's UTC midnight; any other text as ParseFechaCaducidad reads it (eight
// digits DDMMYYYY), false with its message when it reads none.
bool CaducidadFromText(const QString& text, qint64& expiry, QString& err);
// The edit's text for a stored expiry: empty for none (or a date not after 2 January 1970).
QString CaducidadTextFor(qint64 expiry);

// ---- Keyboard layout combo --------------------------------------------------------------------------

// Row of a code: trimmed, "auto" in any letter case is empty, matched without regard to case; 0
// ("Automático") when no row has it.
int SelectKeyboardLayoutIndex(const QString& code);
// Item text of a row: code, " — " and the translated label; only the label for the empty code.
QString KeyboardLayoutItemText(int row);

// ---- Grid texts -------------------------------------------------------------------------------------

// "—" for 0, "%d bytes" below 1024, else "%.1f KB (%d bytes)" with the locale's decimal separator.
QString AdjuntoSizeText(qint64 bytes);
// Texts of 81 bytes of UTF-8 or more: their first 77 bytes and "…".
QString ShortenGridText(const QString& text);

// ---- URL button -------------------------------------------------------------------------------------

// The trimmed URL, with "https://" in front when it holds no "://" and is no UNC path ("\\").
QString UrlForOpening(const QString& url);

class TClaveEditData {
public:
    // The vault read for the whitelist check (the process-wide one unless a test sets another).
    TVaultDB* Db = &Vault;

    qint64 Id = 0;
    qint64 GrupoId = 0;
    qint64 CreatedAt = 0;
    qint64 UpdatedAt = 0;
    QString KeepassUuid;
    QByteArray Icono;
    TAdjuntoArray Adjuntos;
    TScriptArray Scripts;
    TSecuenciaArray Secuencias;

    // Keeps the record's identity, icon (a new entry without one gets the default icon) and lists
    // (a lone legacy attachment or script becomes the list's only item), gives an entry without
    // UUID a new one, and returns the fields for the controls: a new entry without keyboard layout
    // gets the one detected on this PC.
    TClaveEditFields Load(const TClaveRec& rec, bool isNew);

    // The checks before OK, every finding as an error (translated). A TOTP input that parses is
    // normalised in the fields: the clean secret, a blank description and a blank title filled from
    // it (also when other checks fail). The title is checked before that.
    void Validate(TClaveEditFields& f, TOvValidar& v) const;
    // The record to save, built from scratch; stops at the first failure with its message (Spanish
    // source text or already translated). Normalises the TOTP fields as Validate does.
    bool Collect(TClaveEditFields& f, TClaveRec& rec, QString& err);
    // What the unsaved-changes test compares, in a fixed order.
    QVariantList Values(const TClaveEditFields& f) const;

    // The credential QR's payload for the paired phone, valid for C_CRED_QR_VALIDITY_SEC from now:
    // the password must not be blank and the vault must be paired. False with the message to show
    // (Spanish source text or already translated).
    bool CredQrPayload(const TClaveEditFields& f, QString& payload, QString& err) const;

    // Lists. Indices are 0-based; scripts and sequences keep each item's Orden equal to its
    // position, and every removal renumbers the rest.
    // A new attachment with its own UUID, at the end; its index.
    int AddAdjunto(const QString& fileName, const QByteArray& bytes);
    // Puts an item at index, or at the end for -1; its index (-1 for an index outside the list).
    template <class Rec> static int PutItem(std::vector<Rec>& list, int index, const Rec& rec);
    // Removes an item; false outside the list.
    template <class Rec> static bool RemoveItem(std::vector<Rec>& list, int index);

    // Grid rows: attachment name and size; script description, step-by-step, notes; sequence
    // description, steps summary, notes.
    QList<QStringList> AdjuntoRows() const;
    QList<QStringList> ScriptRows() const;
    QList<QStringList> SecuenciaRows() const;

private:
    // The lists as a record carries them, legacy fields mirrored.
    void FillLists(TClaveRec& rec) const;
    // ParseOtpInput of a non-blank OTP text, filling the fields on success.
    bool NormalizeOtp(TClaveEditFields& f, QString& err) const;
    // The vault's whitelist check of the trimmed address (nothing to check without an open vault).
    bool CheckWhitelist(const QString& mac, QString& err) const;
};

template <class Rec> int TClaveEditData::PutItem(std::vector<Rec>& list, int index, const Rec& rec) {
    if (index < 0) {
        list.push_back(rec);
        index = int(list.size() - 1);
    } else if (size_t(index) < list.size()) {
        list[size_t(index)] = rec;
    } else {
        return -1;
    }
    list[size_t(index)].Orden = qint32(index);
    return index;
}

template <class Rec> bool TClaveEditData::RemoveItem(std::vector<Rec>& list, int index) {
    if (index < 0 || size_t(index) >= list.size()) return false;
    list.erase(list.begin() + index);
    for (size_t i = 0; i < list.size(); ++i)
        list[i].Orden = qint32(i);
    return true;
}
