import QtQuick
import QtQuick.Controls

// One history record as a card: icon, favourite star, code, name, date,
// "Giris Yap" and delete. A light band sweeps across every 2.2 s; hovering
// grows the card a little and makes it glow.
Rectangle {
    id: card
    required property var record
    signal connectRequested()
    signal favoriteToggled()
    signal removeRequested()

    objectName: "historyCard_" + record.code
    width: 210
    height: column.implicitHeight + 28
    radius: 16
    color: "#121827"
    border.width: 1
    border.color: hover.hovered ? "#F9443A" : (record.isFavorite ? "#7C2D12" : "#1F2937")
    scale: hover.hovered ? 1.03 : 1.0
    Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    clip: true

    HoverHandler { id: hover }

    // The glow behind a hovered card.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "#F9443A"
        opacity: hover.hovered ? 0.08 : 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }
    // The sweeping light band.
    Rectangle {
        id: band
        width: card.width * 0.35
        height: card.height * 2
        y: -card.height / 2
        rotation: 20
        opacity: 0.07
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: "white" }
            GradientStop { position: 1; color: "transparent" }
        }
        NumberAnimation on x {
            from: -card.width * 0.6
            to: card.width * 1.2
            duration: 2200
            loops: Animation.Infinite
        }
    }

    Column {
        id: column
        x: 14; y: 14
        width: parent.width - 28
        spacing: 6
        Item {
            width: parent.width
            height: 28
            ViewerHistoryComputerIcon { anchors.verticalCenter: parent.verticalCenter }
            ViewerPageIconButton {
                objectName: "favoriteButton"
                anchors.right: parent.right
                glyph: card.record.isFavorite ? "\u2605" : "\u2606"
                color: "#F59E0B"
                glyphSize: 17
                tip: card.record.isFavorite ? "Favoriden cikar" : "Favoriye al"
                onClicked: card.favoriteToggled()
            }
        }
        Text { objectName: "cardCode"; text: card.record.formattedCode; color: "white"; font.pixelSize: 18; font.bold: true }
        Text { text: card.record.name; color: "#D1D5DB"; font.pixelSize: 13; elide: Text.ElideRight; width: parent.width }
        Text { text: card.record.date; color: "#9CA3AF"; font.pixelSize: 12 }
        Row {
            spacing: 8
            Button {
                objectName: "cardConnect"
                text: "Giris Yap"
                highlighted: true
                onClicked: card.connectRequested()
            }
            ViewerPageIconButton {
                objectName: "cardRemove"
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\u2715"
                color: "#F87171"
                tip: "Kaydi kaldir"
                onClicked: card.removeRequested()
            }
        }
    }
}
