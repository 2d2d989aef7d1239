import QtQuick 2.15
import org.kde.taskmanager 0.1 as TaskManager

// Whether a window on this screen, on the current desktop and activity, is maximised or full
// screen: the desktop is not seen then. Plasma's own list of windows knows it on X11 and Wayland.
Item {
    id: root

    property rect screenGeometry
    property bool covered: false

    function recount() {
        var any = false;
        for (var i = 0; i < windows.count; ++i) {
            var w = windows.objectAt(i);
            if (w && w.covers)
                any = true;
        }
        covered = any;
    }

    TaskManager.VirtualDesktopInfo {
        id: desktops
    }

    TaskManager.ActivityInfo {
        id: activities
    }

    TaskManager.TasksModel {
        id: tasks
        groupMode: TaskManager.TasksModel.GroupDisabled
        screenGeometry: root.screenGeometry
        virtualDesktop: desktops.currentDesktop
        activity: activities.currentActivity
        filterByScreen: true
        filterByVirtualDesktop: true
        filterByActivity: true
    }

    Instantiator {
        id: windows
        model: tasks
        delegate: QtObject {
            readonly property bool covers: model.IsMinimized !== true &&
                                           (model.IsFullScreen === true || model.IsMaximized === true)
            onCoversChanged: Qt.callLater(root.recount)
        }
        onObjectAdded: Qt.callLater(root.recount)
        onObjectRemoved: Qt.callLater(root.recount)
    }
}
