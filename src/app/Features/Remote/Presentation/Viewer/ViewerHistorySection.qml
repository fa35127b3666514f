import QtQuick
import QtQuick.Controls

// "Baglanti Kayitlari": title, count, cards or rows, search, and the empty note.
Column {
    id: section
    required property QtObject pageState
    spacing: 12

    Item {
        width: parent.width
        height: 36
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text { text: "\u21BA"; color: "#F9443A"; font.pixelSize: 20; anchors.verticalCenter: parent.verticalCenter }
            Text { objectName: "historyTitle"; text: "Baglanti Kayitlari"; color: "white"; font.pixelSize: 17; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "historyCount"
                text: section.pageState.shownHistoryCount + " kayit"
                color: "#9CA3AF"
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        ViewerPageIconButton {
            objectName: "historyViewToggle"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 32; height: 32
            glyph: section.pageState.historyCardView ? "\u2630" : "\u25A6"
            glyphSize: 17
            tip: section.pageState.historyCardView ? "Liste gorunumu" : "Kart gorunumu"
            onClicked: section.pageState.historyCardView = !section.pageState.historyCardView
        }
    }

    TextField {
        objectName: "historySearch"
        width: parent.width
        placeholderText: "Kayitli istemci ara..."
        text: section.pageState.historySearch
        onTextEdited: section.pageState.historySearch = text
    }

    Flow {
        objectName: "historyCards"
        width: parent.width
        spacing: 14
        visible: section.pageState.historyCardView && section.pageState.shownHistoryCount > 0
        Repeater {
            model: section.pageState.historyCardView ? section.pageState.shownHistory : []
            delegate: ViewerHistoryCard {
                required property var modelData
                record: modelData
                onConnectRequested: section.pageState.connectFromHistory(modelData.code)
                onFavoriteToggled: section.pageState.toggleFavorite(modelData.storedIndex)
                onRemoveRequested: section.pageState.removeHistoryRecord(modelData.code)
            }
        }
    }

    Column {
        objectName: "historyRows"
        width: parent.width
        spacing: 4
        visible: !section.pageState.historyCardView && section.pageState.shownHistoryCount > 0
        Repeater {
            model: section.pageState.historyCardView ? [] : section.pageState.shownHistory
            delegate: ViewerHistoryRow {
                required property var modelData
                required property int index
                width: parent.width
                record: modelData
                rowIndex: index
                onConnectRequested: section.pageState.connectFromHistory(modelData.code)
                onFavoriteToggled: section.pageState.toggleFavorite(modelData.storedIndex)
                onRemoveRequested: section.pageState.removeHistoryRecord(modelData.code)
            }
        }
    }

    Column {
        objectName: "historyEmpty"
        width: parent.width
        visible: section.pageState.shownHistoryCount === 0
        spacing: 8
        topPadding: 24
        bottomPadding: 24
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u2709"; color: "#6B7280"; font.pixelSize: 40 }
        Text { objectName: "historyEmptyText"; anchors.horizontalCenter: parent.horizontalCenter; text: "Henuz baglanti gecmisi yok"; color: "#9CA3AF"; font.pixelSize: 14 }
    }
}
