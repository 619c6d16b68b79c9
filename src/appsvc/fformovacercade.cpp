/*
 * Builds the About box and the helpers that decide its content. CmdLineParamValue feeds
 * BuildPathCaption, and AcercaDeViewFor turns the application object into a view; ApplyData writes
 * that view into the labels, which are TOvLinkLabel wherever they act as links. ShowAcercaDe
 * creates the box and starts a worker load of the control file when no manifest is held. It then
 * shows the box modally. ControlLoadFinished stores the manifest, reapplies the data and queues
 * the update check, which offers a download at most once per box and only while it is visible.
 */
#include "appsvc/fformovacercade.h"

#include "appsvc/ovapp.h"
#include "appsvc/ovmanifest.h"
#include "appsvc/ovupdate.h"
#include "appsvc/uapptaskbar.h"
#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

int px(int design) {
    return OvScalePxFromDesign(design);
}

// A single-character path such as "/" keeps its separator; "C:\App\" becomes "C:\App".
QString withoutTrailingDelimiter(QString path) {
    if (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

bool blank(const QString& s) {
    return s.trimmed().isEmpty();
}

// An address on the reserved "example" domain stands in for one the build was not given: the box
// offers no link to it.
bool placeholder(const QString& address) {
    const QString a = address.trimmed();
    const qsizetype at = a.lastIndexOf(QLatin1Char('@'));
    const QString host =
        (at >= 0 && !a.contains(QLatin1String("://"))) ? a.mid(at + 1) : QUrl::fromUserInput(a).host();
    const QString h = host.toLower();
    return h == QLatin1String("example") || h.endsWith(QLatin1String(".example"));
}

// The address when it is one to offer; empty when blank or a placeholder.
QString offered(const QString& address) {
    return blank(address) || placeholder(address) ? QString() : address;
}

// Link look: the highlight colour and a hand cursor; a dotted frame while it has the focus.
void styleLink(QLabel* l, bool bold) {
    l->setCursor(Qt::PointingHandCursor);
    // The highlight colour, made readable on the panel (the button colour) it sits on.
    const QPalette pal = l->palette();
    const QString link = OvReadableOn(pal.color(QPalette::Highlight), pal.color(QPalette::Button)).name();
    // The transparent 1px border gives the label the same size with and without focus, so the
    // dotted frame does not shift the text.
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid transparent; }"
                                    "QLabel:focus { border: 1px dotted %1; }")
                         .arg(link));
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
}

QLabel* dataLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

TOvLinkLabel* linkLabel(QWidget* parent, const char* name, const QString& caption, bool bold) {
    auto* l = new TOvLinkLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setText(caption);
    // Labels created without a caption get their text from data later; only those with a fixed
    // caption go through OvCaption.
    if (!caption.isEmpty()) OvCaption(l);
    styleLink(l, bold);
    return l;
}

// The maker's mark: a ring over the brand name, drawn for the screen it is shown on.
QPixmap makerLogo(const QString& brand, const QSize& size, qreal dpr, const QColor& accent, const QColor& ink,
                  const QFont& base) {
    // The buffer is sized in device pixels and then given the ratio, so painting below uses
    // logical coordinates.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // For a height of 95 the ring is 49 across and the pen max(3, 49/7) = 7.
    const int ring = size.height() * 52 / 100;
    const int pen = std::max(3, ring / 7);
    p.setPen(QPen(accent, pen));
    // Inset by half a pen on each side so the stroke stays inside the ring's box.
    p.drawEllipse(QRectF((size.width() - ring) / 2.0 + pen / 2.0, pen / 2.0, ring - pen, ring - pen));
    // The organisation's brand, as its settings give it, fits the picture whole: a longer one is drawn
    // smaller, down to a size still easy to read, and only past that cut short with an ellipsis.
    QFont f = base;
    f.setBold(true);
    const int room = size.width() - 2 * pen;
    // For height 95 the text starts at 22 px and shrinks one pixel at a time while wider than the
    // room, stopping at 9; anything still too wide is elided below.
    int px = std::max(10, size.height() * 24 / 100);
    f.setPixelSize(px);
    while (px > 9 && QFontMetrics(f).horizontalAdvance(brand) > room)
        f.setPixelSize(--px);
    p.setFont(f);
    p.setPen(ink);
    // The text goes in the band under the ring, 2 px below it.
    p.drawText(QRect(0, ring + 2, size.width(), size.height() - ring - 2), Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(f).elidedText(brand, Qt::ElideRight, room));
    return pm;
}

} // namespace

// ---------------------------------------------------------------------------------------------
QString CmdLineParamValue(const QString& name, const QStringList& args) {
    // The key is the upper-cased name plus '='; a blank name leaves only "=", which the size check
    // rejects.
    const QString key = name.trimmed().toUpper() + QLatin1Char('=');
    if (key.size() < 2) return {};
    for (const QString& arg : args) {
        QString a = arg.trimmed();
        // Only one leading '/' or '-' is removed, so "/DIR=x", "-DIR=x" and "DIR=x" match, but
        // "--DIR=x" does not.
        if (a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-'))) a.remove(0, 1);
        // Case-insensitive match; the first matching argument wins and later duplicates are
        // ignored.
        if (!a.left(key.size()).toUpper().startsWith(key)) continue;
        QString v = a.mid(key.size()).trimmed();
        // One pair of enclosing quotes is removed: "DIR=\"a b\"" gives a b; a value of one quote
        // character is kept.
        if (v.size() > 1 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

QString CmdLineParamValue(const QString& name) {
    // mid(1) skips the program name.
    return CmdLineParamValue(name, QCoreApplication::arguments().mid(1));
}

QString BuildPathCaption(const QString& exeDir, const QStringList& args) {
    QString caption = withoutTrailingDelimiter(QDir::toNativeSeparators(exeDir));
    const QString dir = CmdLineParamValue(QStringLiteral("DIR"), args);
    // An executable folder "C:\Prog\" with argument "/DIR=data\" gives the caption "C:\Prog /
    // data".
    if (!blank(dir)) caption += QStringLiteral(" / ") + withoutTrailingDelimiter(dir);
    return caption;
}

QString BuildPathCaption() {
    return BuildPathCaption(QCoreApplication::applicationDirPath(), QCoreApplication::arguments().mid(1));
}

TAcercaDeView AcercaDeViewFor(TOvApp* app, const QString& pathCaption) {
    TAcercaDeView v;
    // A null app yields a default-constructed view.
    if (!app) return v;
    const TOvManifest* m = app->GetManifest();
    v.AppName = app->GetNombreApp();
    QString version = app->GetVersionText();
    // The version text falls back to the manifest's version, then to the number, which then
    // appears twice in the formatted line.
    if (version.isEmpty()) version = m->Version();
    if (version.isEmpty()) version = QString::number(app->GetVersionCode());
    v.Version = FormatTR(QStringLiteral("Versión: %s (%d)"), version, app->GetVersionCode());
    v.Path = pathCaption;
    v.Empresa = app->GetEmpresa();
    v.Copyright = app->GetCopyright();
    v.Direccion = app->GetDireccion();
    // Postcode, town and (province); parts that are not given leave no stray blanks or brackets.
    QStringList place;
    // Postcode "28001", a blank town and province "Madrid" give "28001 (Madrid)".
    for (const QString& part : {app->GetCp(), app->GetPoblacion()})
        if (!blank(part)) place << part.trimmed();
    if (!blank(app->GetProvincia()))
        place << QLatin1Char('(') + app->GetProvincia().trimmed() + QLatin1Char(')');
    v.Localidad = place.join(QLatin1Char(' '));
    v.Telefono = app->GetTelefono();
    v.TelefonoVisible = !blank(v.Telefono);
    // Because offered returns an empty string for placeholders, their visibility flags come out
    // false.
    v.Mail = offered(app->GetMail());
    v.MailVisible = !blank(v.Mail);
    v.SoporteMail = offered(app->GetSoporteMail());
    v.SoporteMailVisible = !blank(v.SoporteMail);
    // Only visibility is kept for these links; the click handlers re-read the address from the app
    // when clicked.
    v.PrivacidadVisible = !blank(offered(app->GetAvisoPrivacidad()));
    v.SoporteRemotoVisible = !blank(offered(app->GetUrlSoporteRemoto()));
    v.NoticiasOveltaVisible = !blank(offered(m->UrlNoticias()));
    v.NoticiasAppVisible = !blank(offered(m->UrlNoticiasApp()));
    v.HistorialAppVisible = !blank(offered(m->UrlUpdate()));
    v.UrlWeb = offered(app->GetUrlWeb());
    return v;
}

// ---------------------------------------------------------------------------------------------
TOvLinkLabel::TOvLinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setIndent(0); // the focus frame must not push the text away from its column
    // Strong focus lets Tab reach the label, so keyPressEvent can activate it from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
}

void TOvLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Emitted only when the release falls inside the label, so dragging off before releasing
    // cancels, as with a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT clicked();
}

void TOvLinkLabel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        // Accepting stops the key from propagating to the parent dialog.
        e->accept();
        return;
    }
    QLabel::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
TFormOvAcercaDe::TFormOvAcercaDe(QWidget* parent) : TFormBaseSalir(parent) {
    setObjectName(QStringLiteral("FormOvAcercaDe"));
    OvCaption(this)->setWindowTitle(QStringLiteral("Acerca de"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignClientSize(879, 700);
    // The panel uses the Button colour, the same background styleLink and makerLogo use for their
    // contrast.
    ClientArea()->setBackgroundRole(QPalette::Button);
    ClientArea()->setAutoFillBackground(true);

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(px(16), px(8), px(16), px(20));
    lay->setSpacing(px(8));

    // The program.
    auto* pnInfoApp = new QWidget(ClientArea());
    pnInfoApp->setObjectName(QStringLiteral("pnInfoApp"));
    auto* app = new QHBoxLayout(pnInfoApp);
    app->setContentsMargins(px(8), px(8), px(8), px(8));
    app->setSpacing(px(24));
    logoapp = new QLabel(pnInfoApp);
    logoapp->setObjectName(QStringLiteral("logoapp"));
    // Fixed sizes, because LoadLogoApp and makerLogo read size() to draw the pictures to fit.
    logoapp->setFixedSize(px(167), px(141));
    logoapp->setAlignment(Qt::AlignCenter);
    app->addWidget(logoapp, 0, Qt::AlignTop);
    auto* appText = new QVBoxLayout;
    appText->setSpacing(px(6));
    lbAppName = dataLabel(pnInfoApp, "lbAppName");
    QFont big = lbAppName->font();
    big.setBold(true);
    big.setPixelSize(px(28));
    lbAppName->setFont(big);
    lbVersion = dataLabel(pnInfoApp, "lbVersion");
    lbPath = linkLabel(pnInfoApp, "lbPath", {}, false);
    lbHistorialapp = linkLabel(pnInfoApp, "lbHistorialapp", QStringLiteral("Historial de cambios"), true);
    lbNoticiasapp = linkLabel(pnInfoApp, "lbNoticiasapp", QStringLiteral("Noticias de la app"), true);
    auto* appLinks = new QHBoxLayout;
    appLinks->setSpacing(px(40));
    appLinks->addWidget(lbHistorialapp);
    appLinks->addWidget(lbNoticiasapp);
    appLinks->addStretch(1);
    appText->addWidget(lbAppName);
    appText->addWidget(lbVersion);
    appText->addWidget(lbPath);
    appText->addStretch(1);
    appText->addLayout(appLinks);
    app->addLayout(appText, 1);
    lay->addWidget(pnInfoApp);

    auto* line = new QFrame(ClientArea());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    lay->addWidget(line);

    // The maker.
    auto* pnInfoOvelta = new QWidget(ClientArea());
    pnInfoOvelta->setObjectName(QStringLiteral("pnInfoOvelta"));
    auto* grid = new QGridLayout(pnInfoOvelta);
    grid->setContentsMargins(px(8), px(8), px(8), px(8));
    grid->setHorizontalSpacing(px(24));
    grid->setVerticalSpacing(px(8));
    logoOvelta = linkLabel(pnInfoOvelta, "logoOvelta", {}, false);
    logoOvelta->setFixedSize(px(167), px(95));
    logoOvelta->setAlignment(Qt::AlignCenter);
    lbEmpresa = dataLabel(pnInfoOvelta, "lbEmpresa");
    QFont bold = lbEmpresa->font();
    bold.setBold(true);
    lbEmpresa->setFont(bold);
    lbCopyright = dataLabel(pnInfoOvelta, "lbCopyright");
    auto* maker = new QVBoxLayout;
    maker->addStretch(1);
    maker->addWidget(lbEmpresa);
    maker->addWidget(lbCopyright);
    maker->addStretch(1);
    auto* head = new QHBoxLayout;
    head->setSpacing(px(24));
    head->addWidget(logoOvelta);
    head->addLayout(maker, 1);
    // The heading row spans all three columns of the grid below it.
    grid->addLayout(head, 0, 0, 1, 3);
    lbDireccion = dataLabel(pnInfoOvelta, "lbDireccion");
    lbLocalidad = dataLabel(pnInfoOvelta, "lbLocalidad");
    grid->addWidget(lbDireccion, 1, 0, 1, 3);
    grid->addWidget(lbLocalidad, 2, 0, 1, 3);
    // QT_TR_NOOP only marks the text for extraction and returns it unchanged.
    lblTelefono = OvCaption(new QLabel(QString::fromUtf8(QT_TR_NOOP("Telefono")), pnInfoOvelta));
    lblCorreo = OvCaption(new QLabel(QStringLiteral("Correo electrónico:"), pnInfoOvelta));
    lbSoporte = OvCaption(new QLabel(QStringLiteral("Soporte técnico"), pnInfoOvelta));
    for (QLabel* l : {lblTelefono, lblCorreo, lbSoporte}) {
        l->setFont(bold);
        l->setContentsMargins(0, px(12), 0, 0);
    }
    lbTelefono = dataLabel(pnInfoOvelta, "lbTelefono");
    lbCorreo = linkLabel(pnInfoOvelta, "lbCorreo", {}, false);
    lbCorreoSoporte = linkLabel(pnInfoOvelta, "lbCorreoSoporte", {}, false);
    grid->addWidget(lblTelefono, 3, 0);
    grid->addWidget(lblCorreo, 3, 1);
    grid->addWidget(lbSoporte, 3, 2);
    grid->addWidget(lbTelefono, 4, 0);
    grid->addWidget(lbCorreo, 4, 1);
    grid->addWidget(lbCorreoSoporte, 4, 2);
    lbPrivacidad = linkLabel(pnInfoOvelta, "lbPrivacidad", QStringLiteral("Aviso de privacidad"), true);
    lbNoticiasOvelta = linkLabel(pnInfoOvelta, "lbNoticiasOvelta", QStringLiteral("Noticias ovelta"), true);
    lbSoporteRemoto = linkLabel(pnInfoOvelta, "lbSoporteRemoto", QStringLiteral("Soporte remoto"), true);
    for (TOvLinkLabel* l : {lbPrivacidad, lbNoticiasOvelta, lbSoporteRemoto})
        l->setContentsMargins(0, px(16), 0, 0);
    grid->addWidget(lbPrivacidad, 5, 0);
    grid->addWidget(lbNoticiasOvelta, 5, 1);
    grid->addWidget(lbSoporteRemoto, 5, 2);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    lay->addWidget(pnInfoOvelta);

    // Opens the program's folder itself, not the caption, which may also carry the DIR part.
    connect(lbPath, &TOvLinkLabel::clicked, this, [] {
        const QString dir = QCoreApplication::applicationDirPath();
        if (QDir(dir).exists()) OvOpenUrl(QUrl::fromLocalFile(dir));
    });
    connect(lbPrivacidad, &TOvLinkLabel::clicked, this, [this] {
        // The address is read when clicked, so a manifest or data loaded after the box opened is
        // used.
        if (mApp) OvOpenHttp(offered(mApp->GetAvisoPrivacidad()));
    });
    connect(lbSoporteRemoto, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OvOpenHttp(offered(mApp->GetUrlSoporteRemoto()));
    });
    connect(logoOvelta, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OvOpenHttp(offered(mApp->GetUrlWeb()));
    });
    connect(lbNoticiasOvelta, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OvOpenHttp(offered(mApp->GetManifest()->UrlNoticias()));
    });
    connect(lbHistorialapp, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OvOpenHttp(offered(mApp->GetManifest()->UrlUpdate()));
    });
    connect(lbNoticiasapp, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OvOpenHttp(offered(mApp->GetManifest()->UrlNoticiasApp()));
    });
    connect(lbCorreo, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OpenMail(offered(mApp->GetMail()));
    });
    connect(lbCorreoSoporte, &TOvLinkLabel::clicked, this, [this] {
        if (mApp) OpenMail(offered(mApp->GetSoporteMail()));
    });
    OvTranslateWidgetTree(this);
}

void TFormOvAcercaDe::OpenMail(const QString& address) {
    // Empty addresses, including those that offered filtered out, never open a mail link.
    if (blank(address)) return;
    OvOpenUrl(QUrl(QStringLiteral("mailto:") + address.trimmed()));
}

TFormOvAcercaDe::~TFormOvAcercaDe() {
    // A load still running is abandoned before the box is destroyed.
    StopControlLoad();
}

void TFormOvAcercaDe::ShowAcercaDe(TOvApp* app, QWidget* owner) {
    if (!app) return;
    // The pointer owns the box, so it is deleted when this function returns.
    auto box = std::make_unique<TFormOvAcercaDe>(owner);
    box->mApp = app;
    // A slow or silent server must not hold the box (or the program) back: the control file is
    // fetched on a worker while the box is already shown.
    if (!app->GetHasManifest()) box->StartControlLoad();
    // Filled at once with whatever the app holds; a finished load calls ApplyData again.
    box->ApplyData();
    OvExecModal(box.get());
    box->StopControlLoad();
}

void TFormOvAcercaDe::StartControlLoad() {
    // Guards against a second load and against a box with no app.
    if (mLoad || !mApp) return;
    mLoad = mApp->CreateControlLoadThread(
        this, [this](bool ok, const QString&, std::shared_ptr<TOvManifest> manifest) {
            ControlLoadFinished(ok, manifest.get());
        });
    mLoadRunning = true;
    mLoad->start();
}

void TFormOvAcercaDe::StopControlLoad() {
    if (!mLoad) return;
    // Closing the box never waits for the control file: the load is left to end on its own, and
    // what it posted to the box before is dropped with the box.
    OvAbandonControlLoad(mLoad);
    mLoad = nullptr;
    mLoadRunning = false;
}

void TFormOvAcercaDe::ControlLoadFinished(bool ok, const TOvManifest* manifest) {
    // Cleared first, before anything that returns early.
    mLoadRunning = false;
    if (!mApp) return;
    // Only a loaded manifest replaces the app's. A failure clears the manifest only when none was
    // held before; after an earlier success the old one is kept.
    if (ok && manifest && manifest->Loaded()) {
        mApp->SetManifest(manifest);
        mApp->AcceptLoadedManifest();
    } else if (!mApp->GetHasManifest()) {
        // A failed load leaves the product's defaults, as a load into the manifest itself would.
        mApp->GetManifest()->Clear();
    }
    ApplyData();
    // Queued so the check runs from the event loop after this handler returns, and only while the
    // box is shown.
    if (isVisible()) QTimer::singleShot(0, this, [this] { CheckUpdateQueued(); });
}

void TFormOvAcercaDe::ApplyData() {
    if (!mApp) return;
    // The path caption is rebuilt from the current arguments on each call.
    const TAcercaDeView v = AcercaDeViewFor(mApp, BuildPathCaption());
    LoadLogoApp();
    lbAppName->setText(v.AppName);
    lbVersion->setText(v.Version);
    lbPath->setText(v.Path);
    lbPath->setToolTip(v.Path);
    lbEmpresa->setText(v.Empresa);
    lbCopyright->setText(v.Copyright);
    lbDireccion->setText(v.Direccion);
    lbLocalidad->setText(v.Localidad);
    // An address line the program has none for takes no room.
    lbDireccion->setVisible(!v.Direccion.trimmed().isEmpty());
    lbLocalidad->setVisible(!v.Localidad.trimmed().isEmpty());
    lbTelefono->setText(v.Telefono);
    lblTelefono->setVisible(v.TelefonoVisible);
    lbTelefono->setVisible(v.TelefonoVisible);
    lbCorreo->setText(v.Mail);
    lblCorreo->setVisible(v.MailVisible);
    lbCorreo->setVisible(v.MailVisible);
    lbCorreoSoporte->setText(v.SoporteMail);
    lbSoporte->setVisible(v.SoporteMailVisible);
    lbCorreoSoporte->setVisible(v.SoporteMailVisible);
    lbPrivacidad->setVisible(v.PrivacidadVisible);
    lbSoporteRemoto->setVisible(v.SoporteRemotoVisible);
    lbNoticiasOvelta->setVisible(v.NoticiasOveltaVisible);
    lbNoticiasapp->setVisible(v.NoticiasAppVisible);
    lbHistorialapp->setVisible(v.HistorialAppVisible);
    const qreal dpr = devicePixelRatioF();
    const QColor face = palette().color(QPalette::Button); // the panel's colour
    // The ring uses the highlight made readable with the minimum glyph contrast, and the brand
    // text uses a darker highlight, both against the panel colour.
    logoOvelta->setPixmap(
        makerLogo(mApp->GetMarca(), logoOvelta->size(), dpr,
                  OvReadableOn(palette().color(QPalette::Highlight), face, C_OV_MIN_GLYPH_CONTRAST),
                  OvReadableOn(palette().color(QPalette::Highlight).darker(130), face), font()));
    logoOvelta->setToolTip(v.UrlWeb);
    // With no web address the cursor stops suggesting a link.
    logoOvelta->setCursor(v.UrlWeb.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TFormOvAcercaDe::LoadLogoApp() {
    const qreal dpr = devicePixelRatioF();
    const QSize box = logoapp->size();
    QPixmap pm;
    QIcon icon = QGuiApplication::windowIcon();
    // The packaged picture is preferred; otherwise the window icon if valid, else the icon loaded
    // from the resource.
    if (QFile::exists(QStringLiteral(":/resources/app/logoapp.png")))
        pm.load(QStringLiteral(":/resources/app/logoapp.png"));
    else if (IconLooksValid(icon) || TryLoadIconFromResource(QLatin1String(C_APP_ICON_RESOURCE), icon))
        pm = icon.pixmap(box, dpr);
    if (pm.isNull()) {
        logoapp->clear();
        return;
    }
    // Proportional, centred, fitted to the box (growing as needed).
    pm = pm.scaled(box * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The ratio brings the logical size back to the box's size.
    pm.setDevicePixelRatio(dpr);
    logoapp->setPixmap(pm);
}

void TFormOvAcercaDe::FormShow() {
    setWindowTitle(TranslateTR(QStringLiteral("Acerca de")));
    // Fixed size: the designed width, or what the texts of the active language need; the height of
    // the content, so no empty band stays below it.
    const QSize hint = sizeHint();
    // Width is at least the designed 879 but grows for longer translated texts; the height follows
    // the content set before showing.
    setFixedSize(std::max(hint.width(), px(879)), hint.height());
    // Queued so the offer appears after the box is on screen.
    QTimer::singleShot(0, this, [this] { CheckUpdateQueued(); });
}

void TFormOvAcercaDe::CheckUpdateQueued() {
    // The visibility test covers a queued call that fires after the box was closed.
    if (mOfferedUpdate || !isVisible()) return;
    // Once shown, the offer is not repeated; a control file that arrives later may still bring it.
    mOfferedUpdate = ManifestHasNewerVersion(mApp);
    if (mOfferedUpdate) OfferDownloadIfNewer(mApp, this);
}

void ShowAcercaDe(QWidget* owner) {
    // Uses the global application instance; ShowAcercaDe returns at once when it is null.
    TFormOvAcercaDe::ShowAcercaDe(OvAppInstance, owner);
}
