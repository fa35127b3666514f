import QtQuick
import QtQuick.Controls

// One toast: type tile, label and message, close button. Enters and leaves with
// a 400 ms fade, slide and scale; a vertical swipe or the close button ends it.
Item {
    id: card
    property int cardId
    property string text
    property string typeLabel
    property color accentColor
    property bool atBottom: false
    property bool isLeaving: false
    signal closeRequested()

    width: Math.max(280, Math.min(440, parent ? parent.width - 28 : 440))
    height: content.implicitHeight + 24
    x: (parent ? parent.width : width) - width - 14
    y: atBottom ? (parent ? parent.height : height) - height - 14 : 14

    property real progress: 0
    opacity: progress
    scale: 0.85 + 0.15 * progress
    transform: Translate {
        x: card.width * 0.2 * (1 - card.progress)
        y: (card.atBottom ? 1 : -1) * card.height * 0.22 * (1 - card.progress)
    }
    Component.onCompleted: progress = 1
    onIsLeavingChanged: if (isLeaving) progress = 0
    Behavior on progress { NumberAnimation { duration: 400; easing.type: card.isLeaving ? Easing.InCubic : Easing.OutBack } }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0x1A / 255, 0x1A / 255, 0x1A / 255, 0.92)
        border.color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.3)
        border.width: 1
    }

    DragHandler {
        target: null
        yAxis.enabled: true
        xAxis.enabled: false
        onActiveChanged: if (!active) card.closeRequested()
    }

    Row {
        id: content
        x: 12; y: 12
        spacing: 12
        Rectangle {
            width: 40; height: 40; radius: 10
            color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.15)
            Text {
                anchors.centerIn: parent
                color: card.accentColor
                font.pixelSize: 22
                text: card.typeLabel === "Basarili" ? "\u2714" : card.typeLabel === "Hata" ? "\u2716"
                    : card.typeLabel === "Uyari" ? "\u26A0" : "\u2139"
            }
        }
        Column {
            width: card.width - 40 - 28 - 24 - 24
            spacing: 2
            Text { text: card.typeLabel; color: card.accentColor; font.pointSize: 11; font.bold: true; font.letterSpacing: 0.5 }
            Text {
                objectName: "toastMessage"
                width: parent.width
                text: card.text
                color: "white"
                font.pointSize: 13.5
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
        Rectangle {
            width: 28; height: 28; radius: 8
            color: Qt.rgba(1, 1, 1, 0.06)
            Text { anchors.centerIn: parent; text: "\u2715"; color: "#9CA3AF"; font.pixelSize: 16 }
            MouseArea { anchors.fill: parent; onClicked: card.closeRequested() }
        }
    }
}
