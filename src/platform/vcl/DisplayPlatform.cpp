#include "platform/vcl/DisplayPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

#ifdef VEXTRELL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace vcl {
namespace {

bool Given(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A DISPLAY left over from another session, or one whose server refuses us,
// must not cost the program its start: only an X server that accepts a
// connection counts as offered.
bool XServerAnswers() {
    if (!Given("DISPLAY")) return false;
#ifdef VEXTRELL_HAVE_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return answers;
#else
    return true;
#endif
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

void ChooseDisplayPlatform() {
    if (Given("QT_QPA_PLATFORM") || !Given("WAYLAND_DISPLAY")) return;
    ::setenv("QT_QPA_PLATFORM", XServerAnswers() ? "xcb" : "wayland", 1);
}

bool PlatformPlacesWindows() { return !OnWayland(); }

bool DisplayConnectionLost() {
#ifdef VEXTRELL_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c && xcb_connection_has_error(c) != 0;
#else
    return false;
#endif
}

std::string DisplayLimits() {
    if (!OnWayland()) return {};
    return QCoreApplication::applicationName().toStdString() +
           ": on Wayland without an X server (Xwayland): the stored window position is not applied,"
           " the taskbar entry cannot be hidden, and there is no XEmbed tray (the tray icon needs a"
           " StatusNotifierItem host)";
}

} // namespace vcl
