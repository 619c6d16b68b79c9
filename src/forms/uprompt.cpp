/*
 * Provides the widget versions of the program's prompts (message boxes, modal dialogs, file
 * dialogs, opening URLs, starting processes) behind the TOvPrompt interface, and free functions
 * that send each request through OvPrompt(). OvSetPrompt installs a replacement prompt and returns
 * the previous one; with none installed, a function-local TOvWidgetPrompt serves. On the offscreen
 * platform, each widget prompt refuses with a warning and a neutral result unless
 * OvAllowOffscreenPrompts(true) was called. OvInstallPromptMessageHandler routes the language
 * layer's messages to the current prompt.
 */
#include "forms/uprompt.h"

#include "forms/ovlibicons.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>

namespace {

// Built on first use.
TOvWidgetPrompt& widgetPrompt() {
    static TOvWidgetPrompt p;
    return p;
}

// Not owned here: OvSetPrompt only swaps the pointer, and OvPrompt dereferences it while
// installed.
TOvPrompt* GPrompt = nullptr;

struct BtnSpec {
    TMsgDlgBtn btn;
    const char* caption;
    QMessageBox::ButtonRole role;
    TModalResult result;
};

// Button order and captions of the program's message boxes (each with its own mnemonic).
const BtnSpec kButtons[] = {
    {mbYes, "&Sí", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "&Aceptar", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "&Cancelar", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "A&bortar", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "&Reintentar", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "&Ignorar", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "&Todo", QMessageBox::YesRole, mrAll},
    {mbNoToAll, "N&o a todo", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "S&í a todo", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "Ay&uda", QMessageBox::HelpRole, mrHelp},
    {mbClose, "&Cerrar", QMessageBox::RejectRole, mrClose},
};

// The library's icon of a message type, as the validation dialog and the toasts draw them.
QString iconOfType(TMsgDlgType type) {
    // mtCustom, and any value not listed, gives an empty name.
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QString::fromLatin1(C_OV_ICON_WARNING);
    case TMsgDlgType::mtError:
        return QString::fromLatin1(C_OV_ICON_ERROR);
    case TMsgDlgType::mtInformation:
        return QString::fromLatin1(C_OV_ICON_INFO);
    case TMsgDlgType::mtConfirmation:
        return QString::fromLatin1(C_OV_ICON_QUESTION);
    case TMsgDlgType::mtCustom:
        break;
    }
    return {};
}

// A null parent falls back to the active window, which may itself be null.
QWidget* parentOr(QWidget* parent) {
    return parent ? parent : QApplication::activeWindow();
}

bool GAllowOffscreen = false;

// Refuses only on the offscreen platform and only while OvAllowOffscreenPrompts has not allowed
// it; the warning names the prompt kind.
bool refusedOffscreen(const char* what) {
    if (GAllowOffscreen || QGuiApplication::platformName() != QLatin1String("offscreen")) return false;
    qWarning("Prompt refused on the offscreen platform (%s): script it with TOvScriptedPrompt", what);
    return true;
}

} // namespace

// Turns description|patterns pairs into the Qt form. For example, Text (*.txt)|*.txt;*.log|All|*.*
// becomes Text (*.txt *.log);;All (*). A string without | is returned unchanged. An odd last part
// has no patterns and is dropped, empty patterns become *, and an empty description takes the
// pattern list.
QString OvFileFilterToQt(const QString& filter) {
    if (!filter.contains(QLatin1Char('|'))) return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Strips a description's trailing parenthesised group so the patterns are not shown twice.
    static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        QStringList pats;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QString t = p.trimmed();
            if (t == QLatin1String("*.*")) t = QStringLiteral("*");
            if (!t.isEmpty()) pats << t;
        }
        if (pats.isEmpty()) pats << QStringLiteral("*");
        desc.remove(trailingGroup);
        if (desc.isEmpty()) desc = pats.join(QLatin1Char(' '));
        out << desc + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

TModalResult TOvWidgetPrompt::MessageBox(QWidget* parent, const QString& caption, const QString& msg,
                                         TMsgDlgType type, TMsgDlgButtons buttons, int) {
    if (refusedOffscreen("message box")) return mrNone;
    QMessageBox box(parentOr(parent));
    // Messages carry data (file names, titles): never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    // An empty caption falls back to the application display name.
    box.setWindowTitle(caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption);
    box.setText(msg);
    const QImage icon = OvLibIconImage(iconOfType(type));
    if (!icon.isNull()) {
        // The icon is scaled to the style's size times the device pixel ratio and then tagged with
        // that ratio, so a 32 px icon at ratio 2 uses a 64 px image.
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        const qreal dpr = box.devicePixelRatioF();
        QPixmap pm = QPixmap::fromImage(
            icon.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pm.setDevicePixelRatio(dpr);
        box.setIconPixmap(pm);
    }
    // No buttons at all means OK alone.
    if (buttons == 0) buttons = mbOK;
    QList<QPair<QAbstractButton*, TModalResult>> map;
    QAbstractButton* escape = nullptr;
    QAbstractButton* escapeFallback = nullptr;
    // Buttons follow the table order, whatever order the flags came in.
    for (const BtnSpec& s : kButtons) {
        if (!(buttons & s.btn)) continue;
        QPushButton* b = box.addButton(TranslateTR(QString::fromUtf8(s.caption)), s.role);
        // The first button is the default, unless it is the destructive Abort.
        if (!box.defaultButton() && s.result != mrAbort) box.setDefaultButton(b);
        map.append({b, s.result});
        // Esc goes to Cancel if present, otherwise the first No or Close, otherwise the only
        // button. For example, Yes|No gives No, and Abort|Retry|Ignore gives no escape button.
        if (s.result == mrCancel)
            escape = b;
        else if (!escapeFallback && (s.result == mrNo || s.result == mrClose))
            escapeFallback = b;
    }
    if (!escape) escape = escapeFallback;
    if (!escape && map.size() == 1) escape = map.first().first;
    // When Abort is the only button, it becomes the default after all.
    if (!box.defaultButton() && !map.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(map.first().first));
    if (escape) box.setEscapeButton(escape);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& m : map)
        if (m.first == clicked) return m.second;
    // A clicked button not in the map, or none, reads as mrCancel.
    return mrCancel;
}

int TOvWidgetPrompt::ExecModal(QDialog* dlg) {
    // A null dialog gives mrNone; a refusal on the offscreen platform gives mrCancel.
    if (!dlg) return mrNone;
    if (refusedOffscreen(dlg->metaObject()->className())) return mrCancel;
    return dlg->exec();
}

bool TOvWidgetPrompt::FileDialog(QWidget* parent, TOvFileDialog& d) {
    if (refusedOffscreen("file dialog")) return false;
    QFileDialog fd(parentOr(parent), d.Title, d.InitialDir);
    const QString qtFilter = OvFileFilterToQt(d.Filter);
    if (!qtFilter.isEmpty()) {
        fd.setNameFilter(qtFilter);
        const QStringList filters = fd.nameFilters();
        // FilterIndex counts from 1 in both directions; a value outside the list is ignored.
        if (d.FilterIndex >= 1 && d.FilterIndex <= filters.size())
            fd.selectNameFilter(filters[d.FilterIndex - 1]);
    }
    switch (d.Kind) {
    case TOvFileDialogKind::fdOpen:
        fd.setAcceptMode(QFileDialog::AcceptOpen);
        fd.setFileMode(QFileDialog::ExistingFile);
        break;
    case TOvFileDialogKind::fdOpenMany:
        fd.setAcceptMode(QFileDialog::AcceptOpen);
        fd.setFileMode(QFileDialog::ExistingFiles);
        break;
    case TOvFileDialogKind::fdSave:
        fd.setAcceptMode(QFileDialog::AcceptSave);
        fd.setFileMode(QFileDialog::AnyFile);
        if (!d.OverwritePrompt) fd.setOption(QFileDialog::DontConfirmOverwrite, true);
        break;
    case TOvFileDialogKind::fdFolder:
        fd.setAcceptMode(QFileDialog::AcceptOpen);
        fd.setFileMode(QFileDialog::Directory);
        fd.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    if (!d.DefaultExt.isEmpty()) fd.setDefaultSuffix(d.DefaultExt);
    // Only the name part is preselected; the folder comes from InitialDir.
    if (!d.FileName.isEmpty()) fd.selectFile(QFileInfo(d.FileName).fileName());
    if (fd.exec() != QDialog::Accepted) return false;
    d.FileNames = fd.selectedFiles();
    if (d.FileNames.isEmpty()) return false;
    d.FileName = d.FileNames.first();
    // The chosen filter is written back as a 1-based index.
    const int idx = fd.nameFilters().indexOf(fd.selectedNameFilter());
    if (idx >= 0) d.FilterIndex = idx + 1;
    return true;
}

bool TOvWidgetPrompt::OpenUrl(const QUrl& url) {
    if (refusedOffscreen("open URL")) return false;
    return QDesktopServices::openUrl(url);
}

bool TOvWidgetPrompt::StartProcess(const QString& program, const QStringList& args, const QString& workDir) {
    if (refusedOffscreen("start process")) return false;
    return QProcess::startDetached(program, args, workDir);
}

int TOvWidgetPrompt::RunProcess(const QString& program, const QStringList& args, int waitMs) {
    if (refusedOffscreen("run process")) return -1;
    return OvRunProcessAndWait(program, args, waitMs);
}

// Returns -1 when the process does not start within 5 s or does not exit normally, its exit code
// when it ends within waitMs, and 0 while it is still running. Its output goes to this process's
// own channels.
int OvRunProcessAndWait(const QString& program, const QStringList& args, int waitMs) {
    auto* proc = new QProcess;
    proc->setProgram(program);
    proc->setArguments(args);
    proc->setProcessChannelMode(QProcess::ForwardedChannels);
    proc->start();
    if (!proc->waitForStarted(5000)) {
        delete proc;
        return -1;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(proc, &QProcess::finished, &loop, &QEventLoop::quit);
    // A negative wait counts as 0.
    timer.start(qMax(0, waitMs));
    // Run only while the process is running, because a finished signal already emitted would never
    // quit the loop. User input is held back during the wait.
    if (proc->state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (proc->state() != QProcess::NotRunning) {
        // Still running: let it go on and free it when it ends.
        QObject::connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
        return 0;
    }
    const int code = proc->exitStatus() == QProcess::NormalExit ? proc->exitCode() : -1;
    delete proc;
    return code;
}

void OvAllowOffscreenPrompts(bool allow) {
    GAllowOffscreen = allow;
}

TOvPrompt& OvPrompt() {
    // Without an installed prompt, the widget prompt serves.
    return GPrompt ? *GPrompt : widgetPrompt();
}

TOvPrompt* OvSetPrompt(TOvPrompt* prompt) {
    // The previous prompt is returned so that the caller can restore it.
    TOvPrompt* old = GPrompt;
    GPrompt = prompt;
    return old;
}

void OvInstallPromptMessageHandler() {
    // Messages from the language layer reach the current prompt with no parent, so the active
    // window owns the box.
    OvLangSetMessageHandler(
        [](const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
           int helpCtx) { return OvPrompt().MessageBox(nullptr, caption, msg, type, buttons, helpCtx); });
}

int OvExecModal(QDialog* dlg) {
    return OvPrompt().ExecModal(dlg);
}
bool OvRunFileDialog(QWidget* parent, TOvFileDialog& dlg) {
    return OvPrompt().FileDialog(parent, dlg);
}
bool OvOpenUrl(const QUrl& url) {
    return OvPrompt().OpenUrl(url);
}
bool OvStartProcess(const QString& program, const QStringList& args, const QString& workDir) {
    return OvPrompt().StartProcess(program, args, workDir);
}
int OvRunProcess(const QString& program, const QStringList& args, int waitMs) {
    return OvPrompt().RunProcess(program, args, waitMs);
}
