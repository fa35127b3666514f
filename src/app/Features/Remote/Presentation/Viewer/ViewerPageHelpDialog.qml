import QtQuick
import QtQuick.Controls

// "Viewer sayfasi yardimi".
Dialog {
    id: dialog
    required property QtObject pageState

    objectName: "helpDialog"
    title: pageState.helpTitle
    modal: true
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 560) - 40)

    contentItem: Text {
        objectName: "helpText"
        text: dialog.pageState.helpText
        color: "#E5E7EB"
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        lineHeight: 1.3
    }
    footer: DialogButtonBox {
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
