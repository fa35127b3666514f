import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// "Yeni Baglanti": the connection card in a modal, opened and closed by the controller.
Dialog {
    id: dialog
    required property QtObject pageState

    objectName: "connectionDialog"
    // The workspace is drawn dark whatever the window's theme.
    Material.theme: Material.Dark
    Material.accent: "#FA5F31"
    Overlay.modal: Rectangle { color: "#99000000" }
    title: "Yeni Baglanti"
    modal: true
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 560) - 40)
    padding: 20
    // Drawn here rather than by the style, so the dialog reads the same in every theme.
    background: Rectangle { radius: 16; color: "#111827"; border.width: 1; border.color: "#1F2937" }
    header: Label {
        text: dialog.title
        color: "white"
        font.pixelSize: 17
        font.bold: true
        padding: 20
        bottomPadding: 4
        elide: Text.ElideRight
    }

    contentItem: ViewerConnectionCard {
        id: card
        pageState: dialog.pageState
    }
    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "connectionClose"
            text: "Kapat"
            flat: true
            onClicked: dialog.pageState.closeConnectionModal()
        }
    }

    onOpened: card.focusCode()
    // Escape or a click outside closes the popup itself: tell the controller.
    onClosed: pageState.closeConnectionModal()

    function sync() {
        if (pageState.connectionModalOpen && !visible)
            open()
        else if (!pageState.connectionModalOpen && visible)
            close()
    }
    Connections {
        target: dialog.pageState
        function onConnectionModalOpenChanged() { dialog.sync() }
    }
    Component.onCompleted: sync()
}
