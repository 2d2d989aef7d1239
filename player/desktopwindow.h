#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace dw {

// What the host needs of the X11 session through Qt's own xcb connection. Every call is a no-op
// (or answers "no") when the program does not run on X11.
namespace x11 {

bool Available();

// Marks a top-level window as the desktop: _NET_WM_WINDOW_TYPE_DESKTOP, below the others, on
// every workspace, not in the task bar or pager. Call after winId() and again after every
// QEvent::WinIdChange, since the web engine can make Qt re-create the native window.
void MakeDesktopWindow(QWidget* window);
// Puts the window at the bottom of the stack (for sessions without a window manager).
void Lower(QWidget* window);

// The areas (root coordinates) of the windows that hide the desktop under them: maximised in both
// directions or full screen, not minimised, on the current workspace; only the full-screen ones
// with `fullScreenOnly`.
QList<QRect> CoveringWindows(bool fullScreenOnly = false);

// A desktop program's own desktop window (plasmashell, xfdesktop, caja, nemo-desktop): a mapped
// _NET_WM_WINDOW_TYPE_DESKTOP window of another client.
struct ForeignDesktop {
    quint32 window = 0;
    QRect geometry;         // root coordinates
    QString program;        // its WM_CLASS class ("plasmashell", "Xfdesktop", "Caja")
    bool belowOurs = false; // one of `ours` is stacked above it
};
// The desktop windows of other clients than `ours`, bottom to top as the server stacks them.
QList<ForeignDesktop> ForeignDesktops(const QList<QWidget*>& ours);
// Restacks `window` just below `sibling`, through the window manager where there is one.
void StackBelow(QWidget* window, quint32 sibling);

// Calls `changed` whenever the windows' stacking, states or geometry may have changed, so that
// CoveringWindows() can be asked again. Returns a handle for StopWatching.
void* WatchWindows(std::function<void()> changed);
void StopWatching(void* handle);

} // namespace x11

} // namespace dw
