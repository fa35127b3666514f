import QtQuick
import QtQuick.Controls

// "Yeni Baglanti": the connection card in a modal, opened and closed by the controller.
Dialog {
    id: dialog
    required property QtObject pageState

    objectName: "connectionDialog"
    title: "Yeni Baglanti"
    modal: true
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 560) - 40)
    padding: 20

    contentItem: ViewerConnectionCard {
        id: card
        pageState: dialog.pageState
    }
    footer: DialogButtonBox {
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
