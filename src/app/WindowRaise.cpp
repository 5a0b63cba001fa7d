#include "WindowRaise.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The startup notification protocol's value syntax: a backslash before a quote or backslash.
QByteArray escapedValue(const QByteArray &value)
{
    QByteArray escaped;
    for (const char c : value) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

class X11Raise {
public:
    explicit X11Raise(xcb_connection_t *connection) : m_connection(connection) {}

    void raise(xcb_window_t window, const DesktopActivation &activation)
    {
        enum { activeWindow, startupInfoBegin, startupInfo };
        constexpr std::array names{"_NET_ACTIVE_WINDOW", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"};
        std::array<xcb_intern_atom_cookie_t, names.size()> cookies;
        for (std::size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, std::strlen(names[i]), names[i]);
        const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(m_connection, window);
        std::array<xcb_atom_t, names.size()> atoms{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookies[i], nullptr)) {
                atoms[i] = reply->atom;
                free(reply);
            }
        }
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, treeCookie, nullptr);
        if (!tree)
            return;
        const xcb_window_t root = tree->root;
        free(tree);

        if (const std::optional<quint32> time = activation.startupTime()) {
            // Source 1: an application's request, judged by the window manager by its time.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = atoms[activeWindow];
            event.data.data32[0] = 1;
            event.data.data32[1] = *time;
            send(root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, event);
        }
        if (!activation.startupId.isEmpty()) {
            // The message goes in pieces of 20 bytes with its closing zero: the first under
            // _NET_STARTUP_INFO_BEGIN, the rest under _NET_STARTUP_INFO.
            const QByteArray message = "remove: ID=" + escapedValue(activation.startupId);
            const qsizetype length = message.size() + 1;
            for (qsizetype sent = 0; sent < length; sent += 20) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 8;
                event.window = window;
                event.type = atoms[sent == 0 ? startupInfoBegin : startupInfo];
                std::memcpy(event.data.data8, message.constData() + sent, std::min<qsizetype>(20, length - sent));
                send(root, XCB_EVENT_MASK_PROPERTY_CHANGE, event);
            }
        }
        xcb_flush(m_connection);
    }

private:
    void send(xcb_window_t root, uint32_t mask, const xcb_client_message_event_t &event)
    {
        xcb_send_event(m_connection, 0, root, mask, reinterpret_cast<const char *>(&event));
    }

    xcb_connection_t *m_connection;
};

} // namespace

void raiseWindow(QWindow *window, const DesktopActivation &activation)
{
    window->show();
    window->raise();
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && !activation.startupId.isEmpty()) {
        X11Raise(x11->connection()).raise(xcb_window_t(window->winId()), activation);
        if (activation.startupTime())
            return; // a second request, with Qt's own older time, would be refused
    }
    const bool withToken = onWayland() && !activation.waylandToken.isEmpty();
    if (withToken)
        qputenv("XDG_ACTIVATION_TOKEN", activation.waylandToken);
    window->requestActivate();
    // Taken by the request, or of no use: never left for the programs this one starts.
    if (withToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}
