/*
 * Shows an entry's change history in a read-only dialog, with a list of saved changes on the left
 * and the selected snapshot's JSON on the right. ShowHistorialClave creates the form and calls
 * LoadItems, which fills FItems from the vault and adds one list row per record in the same order.
 * Each row change or reveal toggle re-renders the current snapshot through SnapshotParaUsuario,
 * which masks secret values unless they are revealed and rewrites the expiry number as a date.
 * FItems and FReveal are the state these handlers share.
 */
#include "workspace/uhistorialclave.h"

#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

// Turns a numeric timestamp text into a local dd/MM/yyyy date, and returns any input it cannot use
// exactly as given. For example, "1,5e3" is read as 1.5e3 and rounds to 1500 seconds.
QString FormatMsFlexible(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    qint64 v = t.toLongLong(&ok);
    if (!ok) {
        QString dec = t;
        dec.replace(QLatin1Char(','), QLatin1Char('.'));
        const double d = dec.toDouble(&ok);
        // Only values that fit a 64-bit integer are rounded; anything else stays as it was written.
        if (!ok || !std::isfinite(d) || std::fabs(d) >= 9.0e18) return text;
        v = qint64(std::llround(d));
    }
    // Values of 10^11 or more are taken as milliseconds. For example, 1700000000000 becomes
    // 1700000000 seconds.
    if (v >= 100000000000LL) v /= 1000;
    // Zero and negative values are returned unformatted.
    if (v < 1) return text;
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(v).toLocalTime();
    if (!dt.isValid()) return text;
    return dt.toString(QStringLiteral("dd/MM/yyyy"));
}

namespace {

bool isJsonBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

// Index of the double quote that closes the string opened at `open`; -1 when it is not closed.
qsizetype stringEnd(const QString& s, qsizetype open) {
    // A backslash skips the character after it, so an escaped quote inside the string never counts
    // as its end.
    for (qsizetype k = open + 1; k < s.size(); ++k) {
        if (s.at(k) == QLatin1Char('\\'))
            ++k;
        else if (s.at(k) == QLatin1Char('"'))
            return k;
    }
    return -1;
}

bool isNumberChar(QChar c) {
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char('E') || c == QLatin1Char('e');
}

// Exact member names whose string values are masked while secrets are hidden. They match at any
// nesting depth.
bool isSecretKey(const QString& name) {
    return name == QLatin1String("clave") || name == QLatin1String("clave_otp") ||
           name == QLatin1String("pin_uso_clave");
}

} // namespace

QString SnapshotParaUsuario(const QString& json, bool revealSecrets) {
    // Walks the text string by string: a string followed by a colon is a member name, and only the
    // values of the members named above are rewritten; everything else is copied unchanged.
    QString out;
    out.reserve(json.size() + 16);
    qsizetype copied = 0;
    // Only the first fecha_caducidad member is converted; any later one is copied as written.
    bool fechaDone = false;
    qsizetype i = 0;
    const qsizetype n = json.size();
    while (i < n) {
        if (json.at(i) != QLatin1Char('"')) {
            ++i;
            continue;
        }
        const qsizetype close = stringEnd(json, i);
        // An unclosed string stops the scan, and the remaining text is appended unchanged after
        // the loop.
        if (close < 0) break;
        qsizetype v = close + 1;
        while (v < n && isJsonBlank(json.at(v)))
            ++v;
        // A string without a following colon is a value. Skipping past it as a whole keeps quotes
        // and colons inside values from being read as member names.
        if (v >= n || json.at(v) != QLatin1Char(':')) {
            i = close + 1;
            continue;
        }
        const QString name = json.mid(i + 1, close - i - 1);
        ++v;
        while (v < n && isJsonBlank(json.at(v)))
            ++v;
        qsizetype next = v;
        QString replacement;
        bool replace = false;
        if (name == QLatin1String("fecha_caducidad") && !fechaDone) {
            fechaDone = true;
            // Only unquoted numbers are rewritten. A quoted value is left alone, and so is null,
            // because it has no number characters and next stays at v.
            if (v < n && json.at(v) != QLatin1Char('"')) {
                while (next < n && isNumberChar(json.at(next)))
                    ++next;
                if (next > v) {
                    replacement =
                        QLatin1Char('"') + FormatMsFlexible(json.mid(v, next - v)) + QLatin1Char('"');
                    replace = true;
                }
            }
        } else if (!revealSecrets && isSecretKey(name) && v < n && json.at(v) == QLatin1Char('"')) {
            const qsizetype valueEnd = stringEnd(json, v);
            // Empty and unclosed strings are not masked, so an unset secret still shows as empty.
            if (valueEnd > v + 1) {
                next = valueEnd + 1;
                replacement = QLatin1Char('"') + QLatin1String(C_SNAPSHOT_MASK) + QLatin1Char('"');
                replace = true;
            }
        }
        if (replace) {
            // Copies the text up to the start of the value, then the replacement. Both copied and
            // i jump past the old value, so it is neither copied nor scanned again.
            out += QStringView(json).mid(copied, v - copied);
            out += replacement;
            copied = next;
            i = next;
        } else {
            i = close + 1;
        }
    }
    out += QStringView(json).mid(copied);
    return out;
}

QString HistorialLineText(const THistorialClaveRec& rec) {
    const QString when = FormatFechaHoraMs(rec.CreatedAt);
    // When the formatted date is the "(sin fecha)" text and the record has a positive Id, the row
    // shows "Cambio #Id" instead. With Id 0 or less, that text itself is translated, and a real
    // date is shown unchanged.
    if (when == QLatin1String("(sin fecha)") && rec.Id > 0)
        return FormatTR(QStringLiteral("Cambio #%d"), rec.Id);
    return when == QLatin1String("(sin fecha)") ? TranslateTR(when) : when;
}

// ---------------------------------------------------------------- TFormHistorialClave

TFormHistorialClave::TFormHistorialClave(QWidget* parent) : TFormBaseSalir(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(760, 480);
    setMinimumSize(520, 400);

    lblInfo = OvCaption(
        new QLabel(QStringLiteral("Cambios guardados (más reciente primero). Solo lectura."), ClientArea()));
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    btnMostrar = new QToolButton(ClientArea());
    btnMostrar->setObjectName(QStringLiteral("btnMostrar"));
    btnMostrar->setCheckable(true);
    ApplyRevealSpeedButton(btnMostrar, false);
    // Each toggle stores the state and re-renders the current snapshot masked or revealed.
    connect(btnMostrar, &QToolButton::toggled, this, [this](bool on) { SetSecretsRevealed(on); });

    lstFechas = new QListWidget(ClientArea());
    lstFechas->setObjectName(QStringLiteral("lstFechas"));
    lstFechas->setFixedWidth(200);
    StyleOveltaGrid(lstFechas);
    // Also fires when LoadItems selects row 0, so the first record's snapshot is shown at once.
    connect(lstFechas, &QListWidget::currentRowChanged, this, [this] { lstFechasClick(); });

    memoSnap = new QPlainTextEdit(ClientArea());
    memoSnap->setObjectName(QStringLiteral("memoSnap"));
    memoSnap->setReadOnly(true);
    memoSnap->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoSnap->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoSnap->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ApplyReadonlyEditColor(memoSnap);

    auto* top = new QHBoxLayout;
    top->addWidget(lblInfo, 1);
    top->addWidget(btnMostrar);
    auto* body = new QHBoxLayout;
    body->addWidget(lstFechas);
    body->addWidget(memoSnap, 1);
    auto* lay = new QVBoxLayout(ClientArea());
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->addLayout(top);
    lay->addLayout(body, 1);
}

void TFormHistorialClave::LoadItems(qint64 claveId) {
    lstFechas->clear();
    memoSnap->clear();
    QString err;
    // On failure, FItems goes to FreeHistorialList and the list widget stays empty, so
    // lstFechasClick finds no row to show.
    if (!Vault.LoadHistorialClave(claveId, FItems, err)) {
        FreeHistorialList(FItems);
        ShowMessageTR(err);
        return;
    }
    for (const THistorialClaveRec& r : FItems)
        lstFechas->addItem(HistorialLineText(r));
    if (lstFechas->count() > 0) lstFechas->setCurrentRow(0);
}

void TFormHistorialClave::SetSecretsRevealed(bool reveal) {
    FReveal = reveal;
    ApplyRevealEdit(nullptr, btnMostrar, reveal);
    lstFechasClick();
}

void TFormHistorialClave::lstFechasClick() {
    const int row = lstFechas->currentRow();
    // Guards against the -1 of "no selection" and against any row beyond FItems, clearing the memo
    // in both cases.
    if (row < 0 || row >= int(FItems.size())) {
        memoSnap->clear();
        return;
    }
    memoSnap->setPlainText(SnapshotParaUsuario(FItems.at(row).Snapshot, FReveal));
}

void ShowHistorialClave(qint64 claveId, const QString& titulo) {
    // Ids below 1 come with a message asking the user to save the entry first, so no history is
    // loaded.
    if (claveId < 1) {
        ShowMessageTR(QStringLiteral("Guarde la clave primero para ver el historial."));
        return;
    }
    auto f = std::make_unique<TFormHistorialClave>();
    if (!titulo.trimmed().isEmpty())
        f->setWindowTitle(FormatTR(QStringLiteral("Historial — %s"), titulo));
    else
        f->setWindowTitle(TranslateTR(QStringLiteral("Historial de cambios")));
    f->LoadItems(claveId);
    OvTranslateWidgetTree(f.get());
    // The form lives in a unique_ptr and is destroyed when the modal call returns.
    OvExecModal(f.get());
}
