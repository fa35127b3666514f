import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// "Viewer sayfasi yardimi".
Dialog {
    id: dialog
    required property QtObject pageState

    objectName: "helpDialog"
    // The workspace is drawn dark whatever the window's theme.
    Material.theme: Material.Dark
    Material.accent: "#FA5F31"
    Overlay.modal: Rectangle { color: "#99000000" }
    title: pageState.helpTitle
    modal: true
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 560) - 40)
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

    contentItem: Text {
        objectName: "helpText"
        text: dialog.pageState.helpText
        color: "#E5E7EB"
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        lineHeight: 1.3
    }
    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "helpOk"
            text: "Tamam"
            flat: true
            onClicked: dialog.pageState.closeHelpDialog()
        }
    }
    onClosed: pageState.closeHelpDialog()
    Connections {
        target: dialog.pageState
        function onHelpDialogOpenChanged() {
            if (dialog.pageState.helpDialogOpen)
                dialog.open()
            else
                dialog.close()
        }
    }
}
