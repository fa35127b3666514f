import QtQuick
import QtQuick.Controls

Rectangle {
    id: tile
    property string label
    property string value
    property bool eye: false
    signal tapped()
    signal eyeTapped()
    height: 84
    radius: 14
    color: "#1A2233"
    MouseArea { anchors.fill: parent; onClicked: tile.tapped() }
    Column {
        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
        Text { text: tile.label; color: "#9CA3AF" }
        Text { objectName: "value"; text: tile.value; color: "white"; font.family: "monospace"; font.pointSize: 20; font.bold: true }
    }
    ToolButton { visible: tile.eye; anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: "\u25C9"; onClicked: tile.eyeTapped() }
}
