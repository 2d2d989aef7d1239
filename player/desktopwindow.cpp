/*
 * Talks to the X server over Qt's own xcb connection to set up desktop windows, place them in the
 * stacking order, and find windows that cover them or other programs' desktop windows. Small
 * helpers wrap single requests and return an empty value when a window has vanished in between;
 * the public functions combine them. They do nothing or return empty results when Qt does not run
 * on X11. Each helper that reads from the server waits for its reply, so the number of windows
 * sets the cost of a query. A Watcher tells the caller when to ask again.
 */
#include "player/desktopwindow.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace dw::x11 {

namespace {

// Null without a QGuiApplication or when it runs on another platform such as Wayland. Qt owns the
// connection, so it is not to be closed here.
xcb_connection_t* connection() {
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The root of the first screen the server lists.
    return xcb_setup_roots_iterator(setup).data->root;
}

// A name costs a round trip the first time and a hash lookup after that, which matters because the
// event filter asks for several on each property event. The 0 in the request makes the server
// create a name it does not know yet.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, key.size(), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    cache.insert(key, a);
    return a;
}

// A property as 32-bit values (atoms, windows, cardinals); empty when absent.
QList<quint32> property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    QList<quint32> out;
    // Reads at most 4096 values. A property of another type than the one asked for comes back
    // without its value, so it gives an empty list too.
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr);
    if (r && r->format == 32) {
        const auto* v = static_cast<const quint32*>(xcb_get_property_value(r));
        // The length is in bytes, so 12 bytes are 3 values.
        const int n = xcb_get_property_value_length(r) / 4;
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out << v[i];
    }
    // xcb replies are allocated with malloc and belong to the caller; free also takes the null of
    // a failed request.
    std::free(r);
    return out;
}

// The server lists children from bottom to top, and ForeignDesktops relies on that order.
QList<quint32> childrenOf(xcb_connection_t* c, xcb_window_t w) {
    QList<quint32> out;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (r) {
        const xcb_window_t* v = xcb_query_tree_children(r);
        const int n = xcb_query_tree_children_length(r);
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out << v[i];
    }
    std::free(r);
    return out;
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    // Viewable means that the window and all its ancestors are mapped, so a client inside an
    // unmapped frame does not count.
    const bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return yes;
}

QRect rootGeometry(xcb_connection_t* c, xcb_window_t w) {
    QRect out;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    // A window's own x and y are relative to its parent, often a window manager's frame, so its
    // origin is translated to the root instead. A client at (4, 24) in a borderless frame at (100,
    // 50) gives (104, 74).
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, rootOf(c), 0, 0), nullptr);
    if (g && t)
        out = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return out;
}

// WM_CLASS holds the instance and the class, each ended by a NUL.
QStringList wmClass(xcb_connection_t* c, xcb_window_t w) {
    QStringList out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (r && r->format == 8) {
        const QByteArray v(static_cast<const char*>(xcb_get_property_value(r)),
                           xcb_get_property_value_length(r));
        // The closing NUL leaves an empty last part, which is dropped so that the last entry is
        // the class.
        for (const QByteArray& part : v.split('\0'))
            if (!part.isEmpty())
                out << QString::fromLocal8Bit(part);
    }
    std::free(r);
    return out;
}

// A window manager that follows the EWMH standard sets this property on the root; StackBelow picks
// its method by it.
bool windowManagerRuns(xcb_connection_t* c) {
    return !property32(c, rootOf(c), atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty();
}

void addEvents(xcb_connection_t* c, xcb_window_t w, quint32 mask) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    if (!a)
        return; // gone already
    // Setting the event mask replaces all that this connection selected on the window, and Qt
    // shares the connection, so the new bits are added to the present ones.
    const quint32 want = a->your_event_mask | mask;
    if (want != a->your_event_mask)
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &want);
    std::free(a);
}

// Selects the events it needs on the root and on each managed window, and calls `changed` when one
// may alter what covers the desktop. It filters nothing out. The constructor uses the connection
// unchecked, so it must exist; WatchWindows sees to that.
class Watcher : public QAbstractNativeEventFilter {
public:
    explicit Watcher(std::function<void()> changed) : changed_(std::move(changed)) {
        xcb_connection_t* c = connection();
        // Qt selects property changes on the root already; adding to its mask keeps Qt's.
        addEvents(c, rootOf(c), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        watchClients();
        qGuiApp->installNativeEventFilter(this);
    }
    ~Watcher() override {
        // The application object may already be gone when the watcher is destroyed.
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client, so 0x9c is handled like 0x1c, a
        // property change.
        switch (e->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            xcb_connection_t* c = connection();
            // New windows are subscribed before the callback runs, since their later state changes
            // would otherwise go unseen.
            if (p->atom == atom(c, "_NET_CLIENT_LIST") || p->atom == atom(c, "_NET_CLIENT_LIST_STACKING")) {
                watchClients();
                changed_();
            } else if (p->atom == atom(c, "_NET_WM_STATE") || p->atom == atom(c, "_NET_CURRENT_DESKTOP") ||
                       p->atom == atom(c, "_NET_WM_DESKTOP")) {
                changed_();
            }
            break;
        }
        // These are not merged: one user action can bring several events, and `changed` runs for
        // each of them, inside Qt's event handling.
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
            changed_();
            break;
        default:
            break;
        }
        return false; // Qt handles every event as before
    }

private:
    void watchClients() {
        xcb_connection_t* c = connection();
        const QList<quint32> clients = property32(c, rootOf(c), atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        for (quint32 w : clients) {
            // Skipping known windows saves a round trip for each of them on every change of the
            // list.
            if (watched_.contains(w))
                continue;
            watched_.insert(w);
            addEvents(c, w, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
        // Forgets closed windows: with 5 and 7 watched and 7 and 9 listed, 7 and 9 remain. The
        // server may give an old id to a new window, which would be skipped above if the id were
        // still here.
        watched_.intersect(QSet<quint32>(clients.begin(), clients.end()));
        // Requests without a reply wait in xcb's buffer until it is flushed.
        xcb_flush(c);
    }

    std::function<void()> changed_;
    QSet<quint32> watched_;
};

} // namespace

bool Available() {
    return connection() != nullptr;
}

void MakeDesktopWindow(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    // winId() creates the native window when there is none yet, so the properties can be set
    // before the widget is shown. That is the time for it: a window manager reads the initial type
    // and states when the window is mapped.
    const auto w = xcb_window_t(window->winId());
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &type);
    // Qt merges its own states into this list when it maps the window, and keeps these.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_BELOW"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER"), atom(c, "_NET_WM_STATE_STICKY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    // In _NET_WM_DESKTOP this value means all desktops; CoveringWindows reads it the same way.
    const quint32 everyDesktop = 0xffffffff;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &everyDesktop);
    // Qt offers every window WM_TAKE_FOCUS; with it a window manager (openbox) counts even a window
    // that takes no input as one to focus, and the keyboard leaves the user's window when it maps.
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    QList<quint32> offered = property32(c, w, protocols, XCB_ATOM_ATOM);
    // The list is written back only if the entry was there, and the other protocols stay, such as
    // the one for closing the window.
    if (offered.removeAll(atom(c, "WM_TAKE_FOCUS")) > 0)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32,
                            uint32_t(offered.size()), offered.constData());
    xcb_flush(c);
}

void Lower(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    // Without a sibling this mode puts the window at the bottom of the whole stack.
    const quint32 below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, xcb_window_t(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_flush(c);
}

// Gives the areas, in root coordinates, of full-screen windows and, unless fullScreenOnly is set,
// of maximised ones. The cheap tests on properties come first, so geometry is fetched only for
// windows that count.
QList<QRect> CoveringWindows(bool fullScreenOnly) {
    QList<QRect> out;
    xcb_connection_t* c = connection();
    if (!c)
        return out;
    const xcb_window_t root = rootOf(c);
    // Empty when no window manager sets it; the desktop test below is then passed over.
    const QList<quint32> current = property32(c, root, atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    const xcb_atom_t maxV = atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t maxH = atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const xcb_atom_t full = atom(c, "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    for (quint32 w : property32(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const QList<quint32> st = property32(c, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
        // Hidden (minimised) windows keep their other states, so that one is tested first. A
        // window maximised in one direction only does not count.
        if (st.contains(hidden) ||
            !(st.contains(full) || (!fullScreenOnly && st.contains(maxV) && st.contains(maxH))))
            continue;
        const QList<quint32> desk = property32(c, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
        // A window counts when it is on the current desktop or on all of them; one that names no
        // desktop is kept.
        if (!current.isEmpty() && !desk.isEmpty() && desk.first() != 0xffffffff &&
            desk.first() != current.first())
            continue;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!viewable)
            continue;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        // The window can be destroyed between the requests, and then either reply may be null.
        if (g && t)
            out << QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
    }
    return out;
}

// Lists the visible desktop windows of other programs, at most one for each top-level window, and
// says whether each lies below the highest of ours.
QList<ForeignDesktop> ForeignDesktops(const QList<QWidget*>& ours) {
    QList<ForeignDesktop> out;
    xcb_connection_t* c = connection();
    if (!c)
        return out;
    QSet<quint32> own;
    // internalWinId() does not create a native window, so a widget that has none yet is skipped
    // rather than given one by a query.
    for (QWidget* w : ours)
        if (w && w->internalWinId())
            own.insert(quint32(w->internalWinId()));
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    int topOfOurs = -1; // the stacking position of our highest window
    QList<int> positions;
    // The server's own stacking, bottom to top. A window manager's frame holds its client one
    // level down; without a window manager the clients are the top-levels themselves.
    const QList<quint32> tops = childrenOf(c, rootOf(c));
    for (int i = 0; i < tops.size(); ++i) {
        const quint32 top = tops[i];
        if (!viewable(c, top))
            continue;
        QList<quint32> candidates{top};
        // The children are searched only when the top-level is neither ours nor a desktop window,
        // as it may then be a frame around one.
        if (!own.contains(top) && !property32(c, top, type, XCB_ATOM_ATOM).contains(desktop))
            candidates += childrenOf(c, top);
        for (quint32 w : candidates) {
            if (own.contains(w)) {
                // The index grows from bottom to top, so the last value stored is that of our
                // highest window.
                topOfOurs = i;
                break;
            }
            if (!property32(c, w, type, XCB_ATOM_ATOM).contains(desktop))
                continue;
            ForeignDesktop d;
            d.window = w;
            d.geometry = rootGeometry(c, w);
            const QStringList cls = wmClass(c, w);
            // The class comes after the instance, so the last entry names the program.
            d.program = cls.isEmpty() ? QStringLiteral("?") : cls.last();
            // nemo-desktop draws only icons, on a transparent window, yet Cinnamon's compositor
            // (muffin) paints a desktop window mapped after nemo's over it whatever the stacking
            // says: ours would hide the icons. It is a desktop that hides ours.
            out << d;
            // Kept in step with `out`: the same index in both lists means the same window.
            positions << i;
            break;
        }
    }
    // Done after the loop because ours may come later in the stack. With ours at 1 and 5, a
    // foreign desktop at 3 is below and one at 7 is not; with none of ours found, -1 makes every
    // answer false.
    for (int i = 0; i < out.size(); ++i)
        out[i].belowOurs = topOfOurs > positions[i];
    return out;
}

void StackBelow(QWidget* window, quint32 sibling) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const auto w = xcb_window_t(window->winId());
    // Under a window manager both windows may sit in frames of their own, so they are no siblings
    // to the server, which refuses to stack them by each other. The manager is asked through the
    // root instead.
    if (windowManagerRuns(c)) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom(c, "_NET_RESTACK_WINDOW");
        m.data.data32[0] = 2; // from a pager-like tool: honoured as asked
        m.data.data32[1] = sibling;
        m.data.data32[2] = XCB_STACK_MODE_BELOW;
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
    } else {
        // The values must follow the order of the mask bits, with the sibling before the stack
        // mode.
        const quint32 values[] = {sibling, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    xcb_flush(c);
}

// The caller owns the handle and gives it to StopWatching. It is null when there is no X11
// connection, and `changed` is then never called.
void* WatchWindows(std::function<void()> changed) {
    if (!connection())
        return nullptr;
    return new Watcher(std::move(changed));
}

void StopWatching(void* handle) {
    // Deleting null does nothing, so the null handle from WatchWindows can be passed here too.
    delete static_cast<Watcher*>(handle);
}

} // namespace dw::x11
