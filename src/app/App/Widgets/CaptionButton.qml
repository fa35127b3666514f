import QtQuick

Rectangle {
    id: button
    property string glyph
    property bool danger: false
    signal clicked()
    width: 46
    height: 32
    color: mouse.containsMouse ? (danger ? "#E81123" : Qt.rgba(1, 1, 1, 0.12)) : "transparent"
    Text { anchors.centerIn: parent; text: button.glyph; color: "white"; font.pixelSize: 13 }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.clicked() }
}
