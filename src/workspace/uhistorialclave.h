#pragma once
// The stored change snapshots of one key entry, newest first, in a read-only viewer. A snapshot is
// the entry's JSON at one moment; the viewer shows it with its expiry as a date and with the
// password, the TOTP secret and the PIN masked until the user reveals them.
#include "forms/fformbase.h"
#include "vault/udatabase.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;

inline constexpr const char* C_SNAPSHOT_MASK = "********";

// A stored number read as a date: integers or decimals ("," or "." separator, rounded), values from
// 100,000,000,000 on as milliseconds, smaller ones as seconds; "dd/mm/yyyy" in local time. Anything
// else (text, values below 1, dates out of range) comes back unchanged.
QString FormatMsFlexible(const QString& text);

// The snapshot as the user reads it: the JSON text unchanged, except that a numeric
// "fecha_caducidad" becomes a quoted date, and, unless revealed, the non-empty values of "clave",
// "clave_otp" and "pin_uso_clave" read C_SNAPSHOT_MASK.
QString SnapshotParaUsuario(const QString& json, bool revealSecrets = false);

// The list line of a snapshot: its time, or "Cambio #id" when it has none.
QString HistorialLineText(const THistorialClaveRec& rec);

class TFormHistorialClave : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormHistorialClave(QWidget* parent = nullptr);

    QLabel* lblInfo = nullptr;
    QToolButton* btnMostrar = nullptr;
    QListWidget* lstFechas = nullptr;
    QPlainTextEdit* memoSnap = nullptr;

    void LoadItems(qint64 claveId);
    const THistorialList& Items() const { return FItems; }
    bool SecretsRevealed() const { return FReveal; }
    void SetSecretsRevealed(bool reveal);

private:
    void lstFechasClick();
    THistorialList FItems;
    bool FReveal = false;
};

// Shows the history of a saved key entry (an unsaved one gets a message instead).
void ShowHistorialClave(qint64 claveId, const QString& titulo);
