import QtQuick

// One history record as a list row; rows alternate their shading.
Rectangle {
    id: row
    required property var record
    required property int rowIndex
    signal connectRequested()
    signal favoriteToggled()
    signal removeRequested()

    objectName: "historyRow_" + record.code
    height: 48
    radius: 10
    color: rowIndex % 2 === 0 ? "#121827" : "#0E1320"

    Row {
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 14
        ViewerHistoryComputerIcon { anchors.verticalCenter: parent.verticalCenter }
        Text { text: row.record.formattedCode; color: "white"; font.pixelSize: 15; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
        Text { text: row.record.name; color: "#D1D5DB"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        Text { text: row.record.date; color: "#9CA3AF"; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
    }
    Row {
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        spacing: 4
        ViewerPageIconButton {
            objectName: "favoriteButton"
            glyph: row.record.isFavorite ? "\u2605" : "\u2606"
            color: "#F59E0B"
            glyphSize: 17
            tip: row.record.isFavorite ? "Favoriden cikar" : "Favoriye al"
            onClicked: row.favoriteToggled()
        }
        ViewerPageIconButton { objectName: "rowConnect"; glyph: "\u27A4"; tip: "Baglan"; onClicked: row.connectRequested() }
        ViewerPageIconButton { objectName: "rowRemove"; glyph: "\u2715"; color: "#F87171"; tip: "Kaydi kaldir"; onClicked: row.removeRequested() }
    }
}
