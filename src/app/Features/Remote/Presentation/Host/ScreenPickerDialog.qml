import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zuno.Host

// "Paylasmak istediginizi secin": the screens or windows to share, refreshed by the controller.
Popup {
    id: dialog
    objectName: "screenPicker"
    property QtObject picker: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(640, (parent ? parent.width : 640) - 32)
    height: Math.min(560, (parent ? parent.height : 560) - 32)
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: picker !== null && !picker.finished
    onPickerChanged: if (picker) picker.start()
    Component.onCompleted: if (picker) picker.start()
    background: Rectangle { radius: 20; color: "#121827" }

    // Live thumbnails: the picker refreshes its sources every 3 s while open.
    ScreenThumbnailFeed { id: feed; picker: dialog.picker }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Text { text: "Paylasmak istediginizi secin"; color: "white"; font.pointSize: 15; font.bold: true; Layout.fillWidth: true }
            ToolButton { text: "\u2715"; onClicked: dialog.picker.cancel() }
        }
        Row {
            spacing: 8
            Repeater {
                model: [{ label: "Tum ekran", type: 0 }, { label: "Pencere", type: 1 }]
                delegate: Button {
                    required property var modelData
                    objectName: "tab_" + modelData.type
                    text: modelData.label
                    checkable: true
                    checked: dialog.picker && dialog.picker.sourceType === modelData.type
                    onClicked: dialog.picker.sourceType = modelData.type
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; running: dialog.picker && dialog.picker.loading; visible: running }
            Text {
                anchors.centerIn: parent
                visible: dialog.picker && !dialog.picker.loading && (dialog.picker.error !== "" || dialog.picker.sources.length === 0)
                text: dialog.picker ? (dialog.picker.error !== "" ? dialog.picker.error : "Kaynak bulunamadi.") : ""
                color: "#9CA3AF"
            }
            GridView {
                anchors.fill: parent
                clip: true
                visible: dialog.picker && !dialog.picker.loading && dialog.picker.error === ""
                cellWidth: width / (dialog.picker && dialog.picker.sourceType === 0 ? 2 : 3)
                cellHeight: cellWidth * 0.7
                model: dialog.picker ? dialog.picker.sources : []
                delegate: Rectangle {
                    id: tile
                    required property var modelData
                    objectName: "sourceTile_" + modelData.id
                    width: GridView.view.cellWidth - 8
                    height: GridView.view.cellHeight - 8
                    radius: 12
                    color: "#1A2233"
                    border.width: modelData.selected ? 2 : 1
                    border.color: modelData.selected ? "#F9443A" : Qt.rgba(1, 1, 1, 0.1)
                    Item {
                        id: preview
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
                        height: parent.height - nameText.height - 22
                        Image {
                            id: thumb
                            objectName: "thumbnail"
                            anchors.fill: parent
                            fillMode: Image.PreserveAspectFit
                            cache: false
                            smooth: true
                            source: feed.key !== "" && tile.modelData.hasThumbnail
                                    ? feed.url(tile.modelData.id, tile.modelData.thumbnailRevision) : ""
                        }
                        // No picture yet: a screen or a window, drawn.
                        Rectangle {
                            anchors.centerIn: parent
                            visible: thumb.status !== Image.Ready
                            width: 44; height: tile.modelData.isScreen ? 30 : 34
                            radius: 3
                            color: "transparent"
                            border.width: 2
                            border.color: "#9CA3AF"
                            Rectangle {
                                visible: !tile.modelData.isScreen
                                anchors { left: parent.left; right: parent.right; top: parent.top }
                                height: 7
                                color: "#9CA3AF"
                            }
                        }
                    }
                    Text {
                        id: nameText
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                        text: tile.modelData.name
                        color: "white"
                        font.bold: tile.modelData.selected
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                    MouseArea { anchors.fill: parent; onClicked: dialog.picker.selectSource(tile.modelData.id) }
                }
            }
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            Button { text: "Iptal"; onClicked: dialog.picker.cancel() }
            Button { objectName: "shareButton"; text: "Paylas"; enabled: dialog.picker && dialog.picker.canShare; onClicked: dialog.picker.share() }
        }
    }
}
