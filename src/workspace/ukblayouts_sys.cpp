// The platform side of the keyboard layout detection.
#include "workspace/ukblayouts.h"

#include <QFile>
#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(ZM_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#if !defined(Q_OS_WIN) && defined(ZM_HAVE_X11)
// The layout of the active group of the X display's core keyboard, from the rules names the
// keyboard was set up with. False without a display or without the property.
bool xkbFromDisplay(QString& layout, QString& variant) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    bool ok = false;
    const Atom names = XInternAtom(dpy, "_XKB_RULES_NAMES", True);
    if (names != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), names, 0, 1024, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success &&
            data && type == XA_STRING && format == 8) {
            XkbStateRec state{};
            const int group = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success ? state.group : 0;
            const QByteArray prop(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
            ok = XkbRulesNamesLayout(prop, group, layout, variant);
        }
        if (data) XFree(data);
    }
    XCloseDisplay(dpy);
    return ok;
}
#endif

} // namespace

bool TSystemKeyboardLayoutProbe::ActiveXkbLayout(QString& layout, QString& variant) {
    layout.clear();
    variant.clear();
#if !defined(Q_OS_WIN) && defined(ZM_HAVE_X11)
    if (xkbFromDisplay(layout, variant)) return true;
#endif
    // Without an X display (Wayland sessions, a console): the system's keyboard configuration.
    QFile f(QStringLiteral("/etc/default/keyboard"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    return XkbDefaultKeyboardLayout(f.read(64 * 1024), layout, variant);
}

QString TSystemKeyboardLayoutProbe::ActiveLayoutId() {
#if defined(Q_OS_WIN)
    wchar_t name[KL_NAMELENGTH] = {};
    if (!GetKeyboardLayoutNameW(name)) return {};
    return QString::fromWCharArray(name).left(8);
#else
    QString layout, variant;
    if (!ActiveXkbLayout(layout, variant)) return {};
    return XkbLayoutToKlid(layout, variant);
#endif
}
