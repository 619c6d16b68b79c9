/*
 * Builds the start-up splash window and loads its picture, trying a compiled-in resource, then two
 * files near the executable, then the application icon. One splash at most lives at a time, held
 * in a file-level pointer. ShowStartupSplash creates and paints it, HideStartupSplash hides and
 * deletes it, and StartupSplash returns it or null. Callers can show and hide it in any order:
 * extra calls are harmless.
 */
#include "workspace/usplash.h"

#include "base/ovlang.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Owned here; null whenever no splash is shown.
TFormSplash* GSplash = nullptr;

constexpr int kPicture = 128;

// Scales to 128 logical pixels in physical pixels. At a ratio of 2 a 512×256 picture becomes
// 256×128, tagged with ratio 2 so it draws as 128×64. False for a null pixmap, so the caller can
// try the next source.
bool setPicture(QLabel* picture, const QPixmap& pm) {
    if (pm.isNull()) return false;
    const qreal dpr = picture->devicePixelRatioF();
    QPixmap scaled =
        pm.scaled(QSize(kPicture, kPicture) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    picture->setPixmap(scaled);
    return true;
}

} // namespace

TFormSplash::TFormSplash(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The window background takes the palette's button colour; autoFillBackground makes it paint.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setFixedSize(400, 240);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(kPicture, kPicture);
    imgIcon->setAlignment(Qt::AlignCenter);
    lblMsg = new QLabel(TranslateTR(QStringLiteral("Iniciando Zandor Manager…")), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 24, 16, 16);
    lay->addWidget(imgIcon, 0, Qt::AlignHCenter);
    lay->addSpacing(12);
    lay->addWidget(lblMsg);
    lay->addStretch(1);
    // The picture is loaded once the label has its fixed size and place in the layout.
    LoadSplashIconImage(imgIcon);
    // Centres on the primary screen's usable area; with no primary screen the window stays where
    // Qt puts it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void LoadSplashIconImage(QLabel* picture) {
    if (!picture) return;
    // A resource that loads ends the search; a missing one gives a null pixmap and falls through.
    if (setPicture(picture, QPixmap(QStringLiteral(":/resources/icons/icono_zandor_color.png")))) return;
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString rel = QStringLiteral("recursos/icono_zandor_color.png");
    // Beside the executable first, then its parent folder.
    for (const QString& path :
         {QDir(exeDir).filePath(rel), QDir(exeDir + QStringLiteral("/..")).filePath(rel)}) {
        if (QFileInfo::exists(path)) {
            setPicture(picture, QPixmap(path));
            return;
        }
    }
    const QIcon appIcon = QApplication::windowIcon();
    // Last source, asked for at 128×128; nothing is set when the application has no icon.
    if (!appIcon.isNull()) setPicture(picture, appIcon.pixmap(kPicture, kPicture));
}

void ShowStartupSplash() {
    // Only the first call creates the window; later calls only pump events.
    if (!GSplash) {
        GSplash = new TFormSplash();
        GSplash->show();
        // Forces an immediate paint, so the splash is drawn before the start-up work that follows
        // blocks the loop.
        GSplash->repaint();
    }
    // Runs even when the splash already exists, so a blocked start-up still lets pending show and
    // paint events through.
    QCoreApplication::processEvents();
}

void HideStartupSplash() {
    if (!GSplash) return;
    // The pointer is cleared before deletion, so StartupSplash never returns a window being
    // destroyed.
    TFormSplash* s = GSplash;
    GSplash = nullptr;
    s->hide();
    delete s;
}

TFormSplash* StartupSplash() {
    return GSplash;
}
