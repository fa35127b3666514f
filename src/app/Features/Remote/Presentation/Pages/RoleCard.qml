import QtQuick
import "../../../../Shared/Widgets"

// One role card of the landing page: grows slightly under the pointer, shrinks
// while pressed; fades and slides in with the page's entrance.
Rectangle {
    id: card
    property real progress: 1
    property string glyph
    property string title
    property string description
    property string buttonText
    signal activated()

    height: Math.max(335, inner.implicitHeight + 48)
    radius: 24
    color: "#121827"
    border.color: Qt.rgba(1, 1, 1, 0.06)
    opacity: progress
    transform: Translate { y: card.height * 0.12 * (1 - card.progress) }
    scale: hover.pressed ? 0.98 : hover.containsMouse ? 1.02 : 1.0
    Behavior on scale { NumberAnimation { duration: 160 } }

    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: card.activated() }

    Column {
        id: inner
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.glyph; font.pixelSize: 44; color: "#F9443A" }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: card.title; color: "white"; font.pointSize: 16; font.bold: true; wrapMode: Text.Wrap }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: card.description; color: "#9CA3AF"; wrapMode: Text.Wrap }
        ZunoButton { anchors.horizontalCenter: parent.horizontalCenter; width: Math.min(parent.width, 240); text: card.buttonText; onTapped: card.activated() }
    }
}
