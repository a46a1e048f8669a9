#include "platform/win/WindowState.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VEXTRELL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace win {

#ifdef VEXTRELL_HAVE_XCB
namespace {

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

std::uint32_t X11Atom(const char* name) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return XCB_ATOM_NONE;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c ? InternAtom(c, name) : xcb_atom_t{XCB_ATOM_NONE};
}

bool SetNetWmState(QWidget* widget, const char* state, bool on) {
    if (!widget || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    QWindow* window = widget->windowHandle();
    if (!c || !window) return false;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    static const xcb_atom_t netWmState = InternAtom(c, "_NET_WM_STATE");
    const xcb_atom_t atom = InternAtom(c, state);
    if (netWmState == XCB_ATOM_NONE || atom == XCB_ATOM_NONE) return false;

    if (window->isVisible()) {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (!geometry) return false;
        const xcb_window_t root = geometry->root;
        std::free(geometry);
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = netWmState;
        event.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.data.data32[1] = atom;
        event.data.data32[2] = 0;
        event.data.data32[3] = 1; // a normal application asks
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply) {
            if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
            }
            std::free(reply);
        }
        std::erase(atoms, atom);
        if (on) atoms.push_back(atom);
        if (atoms.empty())
            xcb_delete_property(c, id, netWmState);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(c);
    return true;
}
#else
std::uint32_t X11Atom(const char*) { return 0; }
bool SetNetWmState(QWidget*, const char*, bool) { return false; }
#endif

} // namespace win
