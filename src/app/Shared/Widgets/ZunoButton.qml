import QtQuick

// The general filled button. Without a handler (enabled: false) it is grey and
// ignores taps; a busy caller passes no handler or its own label.
Item {
    id: button
    property string text
    property string icon: ""
    property bool showAddSign: false
    property real windowHeight: Window.window ? Window.window.height : 720
    property real windowWidth: Window.window ? Window.window.width : 1280
    signal tapped()

    height: windowHeight * 0.05
    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.enabled ? "#FA5F31" : "#3F3F46" }
            GradientStop { position: 1; color: button.enabled ? "#F9443A" : "#27272A" }
        }
    }
    Row {
        anchors.centerIn: parent
        spacing: 0
        Text { visible: button.icon !== ""; text: button.icon; color: "white"; font.pixelSize: 18 }
        Item { visible: button.icon !== ""; width: 8; height: 1 }
        Text { text: button.text; color: "white"; font.pointSize: 15 }
        Item { visible: button.showAddSign; width: button.windowWidth * 0.005; height: 1 }
        Text { visible: button.showAddSign; text: "+"; color: "white"; font.pixelSize: 20 }
    }
    MouseArea { anchors.fill: parent; enabled: button.enabled; onClicked: button.tapped() }
}
