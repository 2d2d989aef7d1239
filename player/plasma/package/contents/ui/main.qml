import QtQuick 2.15
import "../frames"
import org.driftwall.frames 1.0 as Driftwall

// The theme's frames, drawn by Driftwall's own player (which keeps the page away from the
// network and the files outside its theme); black until the first one comes.
Rectangle {
    color: "black"

    Driftwall.FrameView {
        id: view
        anchors.fill: parent
        socket: wallpaper.configuration.Socket
    }

    // Apart, so that a Plasma without its list of windows still shows the theme, never paused.
    Loader {
        id: covering
        source: "Covering.qml"
        onLoaded: item.screenGeometry = Qt.binding(function() { return view.screenGeometry; })
    }

    Binding {
        target: view
        property: "covered"
        value: covering.item ? covering.item.covered : false
    }
}
