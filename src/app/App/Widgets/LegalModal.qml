import QtQuick
import QtQuick.Controls

// A legal text from the service, rendered as rich text with the modal's style sheet.
Popup {
    id: modal
    objectName: "legalModal"
    required property QtObject frameState
    property bool dark: true
    property string key: ""
    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(760, (parent ? parent.width : 760) - 32)
    height: Math.min(620, (parent ? parent.height : 620) - 32)
    padding: 20

    function openFor(k) { key = k; open() }

    background: Rectangle { radius: 16; color: modal.dark ? "#101827" : "white" }

    contentItem: Column {
        spacing: 12
        Row {
            width: parent.width
            Text {
                objectName: "legalTitle"
                width: parent.width - closeButton.width
                text: modal.frameState.legal[modal.key] ? modal.frameState.legal[modal.key].title : ""
                color: modal.dark ? "white" : "#111827"
                font.pointSize: 18 * 0.75
                font.bold: true
                elide: Text.ElideRight
            }
            ToolButton {
                id: closeButton
                text: "\u2715"
                ToolTip.visible: hovered
                ToolTip.text: "Kapat"
                onClicked: modal.close()
            }
        }
        ScrollView {
            width: parent.width
            height: modal.availableHeight - closeButton.height - 12
            clip: true
            Text {
                objectName: "legalBody"
                width: modal.availableWidth
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                text: modal.key !== "" ? modal.frameState.styledHtml(modal.key, modal.dark) : ""
                onLinkActivated: function (link) { modal.frameState.openLink(link) }
            }
        }
    }
}
