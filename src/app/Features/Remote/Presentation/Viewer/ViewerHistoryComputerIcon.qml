import QtQuick

// A small monitor drawing (the default fonts have no computer glyph).
Item {
    property color color: "#F9443A"
    implicitWidth: 24
    implicitHeight: 20
    Rectangle {
        width: parent.width; height: parent.height * 0.72
        radius: 2
        color: "transparent"
        border.width: 2
        border.color: parent.color
    }
    Rectangle { x: parent.width * 0.42; y: parent.height * 0.72; width: parent.width * 0.16; height: parent.height * 0.16; color: parent.color }
    Rectangle { x: parent.width * 0.25; y: parent.height * 0.86; width: parent.width * 0.5; height: 2; color: parent.color }
}
