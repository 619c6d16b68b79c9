// The sample vault that the windows are shown over.
#include "show_window.h"

#include "vault/uiconres.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QPainter>

namespace {

// A square icon of one colour with a letter, as a stored icon's bytes.
QByteArray letterIcon(const QColor& c, const QString& letter) {
    // Fills a 64×64 image with the colour and draws the letter over the whole rect in white, bold,
    // at 40 px, centred; the result is PNG bytes, ready to store as an entry's icon.
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(c);
    QPainter p(&img);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, letter);
    // The painter is ended before the image is saved, so the image is no longer being painted on
    // when it is encoded.
    p.end();
    QByteArray png;
    // The buffer writes straight into png, so the encoded bytes are in png once save returns.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// Shifts today's local date by days (negative for the past, e.g. -3 is three days ago) and passes
// its year, month and day to UtcDayToUnixMs to get the millisecond value that the expiry fields
// take.
qint64 daysFromToday(int days) {
    const QDate d = QDate::currentDate().addDays(days);
    return UtcDayToUnixMs(d.year(), d.month(), d.day());
}

} // namespace

TScriptRec SampleScript() {
    TScriptRec s = NewScriptRec();
    s.Descripcion = QStringLiteral("Portal del banco");
    s.Notas = QStringLiteral("Pantalla de acceso con usuario y clave en la misma página.");
    // Script lines are separated by \r\n; the brace tokens stay in the text exactly as written.
    s.Script =
        QStringLiteral("{CTRL+A}usuario.demo{TAB}\r\nclave-de-ejemplo{ENTER}\r\n{DELAY:1500}\r\n{PAUSE}\r\n");
    return s;
}

TSecuenciaRec SampleSecuencia() {
    TSecuenciaRec s = NewSecuenciaRec();
    s.Descripcion = QStringLiteral("VPN corporativa");
    s.Notas = QStringLiteral("Cliente VPN con segundo factor.");
    // The three adjacent raw literals join into one JSON array of eight steps: user, Tab,
    // password, Enter, a 1500 ms delay, the OTP, a text and a pause.
    s.PasosJson = QStringLiteral(
        R"([{"type":"send_user"},{"type":"key","token":"{TAB}"},{"type":"send_password"},)"
        R"({"type":"key","token":"{ENTER}"},{"type":"delay","ms":1500},{"type":"send_otp"},)"
        R"({"type":"text","value":"Aceptar las condiciones de uso del servicio"},{"type":"pause"}])");
    return s;
}

bool OpenSampleVault(const QString& folder, TSampleVault& sample, QString& err) {
    QString pairQr;
    // Stops at the first failure, either creating the vault file with its fixed password or
    // getting the root group, and leaves the vault's message in err; the root's id goes into
    // sample.RootId.
    if (!Vault.CreateVault(folder + QStringLiteral("/oficina-central.zandordb"),
                           QStringLiteral("demo-password"), NewStandardUuid(), err) ||
        !Vault.EnsureRootGrupo(sample.RootId, err))
        return false;
    // Shared by both lambdas: once one insert fails, "ok && …" skips every later insert, so err
    // keeps the first failure's message; it is checked after the groups and again after the
    // entries.
    bool ok = true;
    // Returns the record it passed to InsertGrupo, and callers read Id from that copy; off marks
    // the group as disabled.
    auto grupo = [&](qint64 parent, const char* title, bool off = false) {
        TGrupoRec g = NewGrupoRec();
        g.IdPadre = parent;
        g.Titulo = QString::fromUtf8(title);
        g.Desactivado = off;
        ok = ok && Vault.InsertGrupo(g, err);
        return g;
    };
    // Every entry gets the same password and PIN; expiry 0 and an empty icon are the defaults, and
    // the icon is set only when bytes are given, so the others keep NewClaveRec's icon.
    auto clave = [&](qint64 g, const char* title, const char* user, qint64 expiry = 0, bool fav = false,
                     const QByteArray& icon = {}) {
        TClaveRec c = NewClaveRec();
        c.GrupoId = g;
        c.Titulo = QString::fromUtf8(title);
        c.Usuario = QString::fromUtf8(user);
        c.Clave = QStringLiteral("Primera-Clave-1");
        c.PinUsoClave = QStringLiteral("4321");
        c.FechaCaducidad = expiry;
        c.Favorito = fav;
        if (!icon.isEmpty()) c.Icono = icon;
        ok = ok && Vault.InsertClave(c, err);
        return c.Id;
    };
    const qint64 root = sample.RootId;
    QByteArray defaultIcon;
    // defaultIcon goes to three favourites and letterIcon to two more; every other entry keeps the
    // default from NewClaveRec.
    LoadDefaultIconBytes(defaultIcon);

    // Builds root → "Banca y finanzas" → "Cuentas de empresa" → "Proveedores", so sample.Group
    // sits two levels under the root and has one child group.
    const TGrupoRec bancos = grupo(root, "Banca y finanzas");
    sample.Group = grupo(bancos.Id, "Cuentas de empresa");
    grupo(sample.Group.Id, "Proveedores");
    const qint64 correo = grupo(root, "Correo electrónico").Id;
    const qint64 web = grupo(root, "Servicios web").Id;
    const qint64 serv = grupo(root, "Servidores").Id;
    // Only this group is created disabled, and "Vacío" is left with no entries.
    const qint64 archivo = grupo(root, "Archivo", true).Id;
    grupo(root, "Vacío");
    // Ends before any entry is inserted if a group could not be.
    if (!ok) return false;

    sample.HistoryTitle = QStringLiteral("Banca online");
    // This entry's id and title feed the history window; it expired three days ago.
    sample.HistoryId = clave(bancos.Id, "Banca online", "ana.garcia", daysFromToday(-3));
    // Expiry cases: 40 days ahead, a fixed past date, and 0 (none) for the entries that pass no
    // date.
    clave(bancos.Id, "Tarjeta de crédito", "4512", daysFromToday(40));
    clave(bancos.Id, "Seguro caducado", "", UtcDayToUnixMs(2021, 3, 1), true, defaultIcon);
    clave(correo, "Correo personal", "ana.garcia@example.org");
    clave(correo, "Correo corporativo", "", 0, true, letterIcon(QColor(30, 110, 200), QStringLiteral("C")));
    clave(web, "Portal de proveedores con un título bastante largo", "", 0, true, defaultIcon);
    clave(web, "No favorita", "");
    // Expired 30 days ago, in a group of its own.
    clave(serv, "Servidor web (SSH)", "root", daysFromToday(-30));
    // A favourite inside the disabled group.
    clave(archivo, "En grupo desactivado", "", 0, true, defaultIcon);
    // Hangs directly under the root, with no group of its own.
    clave(root, "Wifi oficina", "", 0, true, letterIcon(QColor(200, 120, 20), QStringLiteral("W")));
    if (!ok) return false;

    // A second version of one entry, for its history.
    TClaveRec changed;
    // Reads the stored entry back, changes its password and OTP secret, and updates it. This must
    // follow the insert above so that the history has an earlier version to show.
    if (!Vault.GetClave(sample.HistoryId, changed, err)) return false;
    changed.Clave = QStringLiteral("Segunda-Clave-2");
    changed.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    if (!Vault.UpdateClave(changed, err)) return false;

    // e is a reference, so every field set here lands in sample.FullEntry, which the editor
    // windows copy later.
    TClaveRec& e = sample.FullEntry;
    e = NewClaveRec();
    e.GrupoId = sample.Group.Id;
    e.Icono = letterIcon(QColor(20, 140, 60), QStringLiteral("B"));
    e.Titulo = QStringLiteral("Banca en línea empresa");
    e.Usuario = QStringLiteral("tesoreria@example.com");
    e.Clave = QStringLiteral("N0-es-real!");
    e.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    e.OtpDesc = QStringLiteral("Banco: tesoreria");
    e.Url = QStringLiteral("https://banco.example/empresas");
    e.Notas = QStringLiteral("Acceso de la tesorería. Segundo factor en el móvil del responsable.");
    e.TextoLibre = QStringLiteral("Código de cliente: 0049-1234\r\nOficina: 0001");
    e.KeyboardLayout = QStringLiteral("es_ES");
    e.FechaCaducidad = UtcDayToUnixMs(2030, 6, 30);
    e.Favorito = true;
    e.Scripts = {SampleScript()};
    e.Secuencias = {SampleSecuencia()};
    TAdjuntoRec a = NewAdjuntoRec();
    a.Nombre = QStringLiteral("contrato-banca-electronica.pdf");
    // A 1536-byte attachment made of 'x' bytes, enough to give the attachment a size to show.
    a.Datos = QByteArray(1536, 'x');
    e.Adjuntos = {a};
    // Inserted after the history update, into the sample group.
    if (!Vault.InsertClave(e, err)) return false;

    // Paired with a phone: the credential QR needs the link secret.
    return Vault.ConfigurePairing(QStringLiteral("482915"), 10, pairQr, err);
}
