import QtQuick

// The product mark, drawn: a rounded accent square with the letter Z.
Rectangle {
    id: logo
    property real size: 48
    width: size
    height: size
    radius: size * 0.25
    gradient: Gradient {
        GradientStop { position: 0; color: "#FA5F31" }
        GradientStop { position: 1; color: "#F9443A" }
    }
    Text {
        anchors.centerIn: parent
        text: "Z"
        color: "white"
        font.pixelSize: logo.size * 0.58
        font.bold: true
    }
}
