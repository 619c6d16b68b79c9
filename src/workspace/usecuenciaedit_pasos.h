#pragma once
// The steps of a login sequence as the sequence editor handles them, and the one-line summary the
// key-entry editor shows for a sequence.
//
// A sequence's steps are a JSON array of step objects (the vault checks its grammar with
// SecuenciaPasosJsonOk). TSecuenciaPasos keeps one compact JSON object text per step and builds
// each new one from a step type and one value, so that what it produces always passes the vault's
// rules: keys that are flow macros are refused and long delays are clamped. Objects are written
// with "type" first and their members in a fixed order; strings by the vault's JSON string writer.
// TSecuenciaEditData is the editor's state (description, notes, steps), its checks before OK and
// what it writes back into the record. Nothing here touches the vault.
#include "base/usafefilename.h"
#include "vault/udatabase_records.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class TOvValidar;

struct TSecuenciaPasoTipo {
    const char* Token;      // the "type" member
    const char* Caption;    // Spanish source text of the combo and the grid
    const char* ValueLabel; // Spanish source text of the value label; null: the type takes no value
};
inline constexpr int C_PASO_TIPO_COUNT = 11;
inline constexpr int C_PASO_KEY = 7;
inline constexpr int C_PASO_TEXT = 8;
inline constexpr int C_PASO_DELAY = 9;
inline constexpr int C_SECUENCIA_DELAY_MAX = 60000;
extern const TSecuenciaPasoTipo C_SECUENCIA_PASO_TIPOS[C_PASO_TIPO_COUNT];

// Whether the type at this combo index takes a value (key, text, delay).
bool TipoNeedsValue(int index);
// The value label of a type (Spanish source text); "Valor" for an index outside the table.
QString PasoValueLabel(int index);
// The translated caption of a type token (exact comparison), or the token itself.
QString SecuenciaPasoTipoCaption(const QString& token);

// A text longer than limit bytes of UTF-8: its first keep bytes (whole characters) and "…".
QString ShortenUtf8(const QString& text, int limit, int keep);

// Grid cells of one step text: the type's caption ("?" for text that is not JSON, empty for JSON
// that is not an object) and the detail (key token, text, "N ms"; the raw text when not JSON).
QString PasoTipoCell(const QString& step);
QString PasoSummary(const QString& step);

// One line for a whole steps text: the pieces of the steps joined by " → ", at most 80 bytes.
QString SecuenciaPasosSummary(const QString& pasosJson);

class TSecuenciaPasos {
public:
    // Every object of a JSON array, rewritten compactly; anything else leaves the list empty.
    void LoadFromJson(const QString& json);
    // "[" + the steps joined by "," + "]".
    QString BuildJson() const;

    const QStringList& Items() const { return FPasos; }
    int Count() const { return int(FPasos.size()); }

    // Appends a step of the type at combo index tipo with the value as typed. False with the
    // message to show (Spanish source text) when the value is refused; false with an empty message
    // when there is no such type.
    bool Add(int tipo, const QString& value, QString& msg);
    // Reordering and removal of step i; false when there is nothing to do.
    bool MoveUp(int i);
    bool MoveDown(int i);
    bool Remove(int i);
    bool CanRemove() const { return Count() >= 1; }
    bool CanMove() const { return Count() >= 2; }

private:
    QStringList FPasos;
};

// The steps text of a single new step, as the editor writes it (exposed for the summary's callers
// and tests): type-only, key, text and delay objects.
QString PasoTypeOnlyJson(const QString& type);
QString PasoKeyJson(const QString& token);
QString PasoTextJson(const QString& text);
QString PasoDelayJson(qint64 ms);

class TSecuenciaEditData {
public:
    QString Descripcion;
    QString Notas;
    TSecuenciaPasos Pasos;

    void Load(const TSecuenciaRec& rec);
    // Trimmed description, notes, built steps; identifier, key, order and creation time untouched.
    void Store(TSecuenciaRec& rec) const;
    // The checks before OK, as errors in the list.
    void Validate(TOvValidar& v) const;
    // What the unsaved-changes test compares: trimmed description, notes, built steps.
    QVariantList Values() const;
};
