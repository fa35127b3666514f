import QtQuick

// Button of the confirmation modal: filled gradient or outline; shrinks while
// pressed and acts on release.
Item {
    id: button
    property string text
    property bool outline: false
    property color colorFrom: "#F9443A"
    property color colorTo: "#FA5F31"
    signal activated()

    height: 48
    scale: mouse.pressed ? 0.96 : 1.0
    Behavior on scale { NumberAnimation { duration: 100 } }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: button.outline ? 1 : 0
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.6)
        gradient: button.outline ? null : fill
        Gradient {
            id: fill
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.colorFrom }
            GradientStop { position: 1; color: button.colorTo }
        }
    }
    Text {
        anchors.centerIn: parent
        text: button.text
        color: button.outline ? "#D1D5DB" : "white"
        font.pointSize: 14
        font.weight: Font.DemiBold
    }
    MouseArea { id: mouse; anchors.fill: parent; onReleased: if (containsMouse) button.activated() ; hoverEnabled: true }
}
