import QtQuick 2.15
import "../frames"
import org.driftwall.frames 1.0 as Driftwall

// The theme's frames, drawn by Driftwall's own player (which keeps the page away from the
// network and the files outside its theme); black until the first one comes.
Rectangle {
    color: "black"

    Driftwall.FrameView {
        anchors.fill: parent
        socket: wallpaper.configuration.Socket
    }
}
