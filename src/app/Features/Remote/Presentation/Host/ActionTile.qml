import QtQuick

Rectangle {
    id: tile
    property string text
    signal tapped()
    height: 52
    radius: 12
    color: "#1A2233"
    opacity: enabled ? 1 : 0.45
    Text { anchors.centerIn: parent; text: tile.text; color: "white" }
    MouseArea { anchors.fill: parent; enabled: tile.enabled; onClicked: tile.tapped() }
}
