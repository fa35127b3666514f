import QtQuick
import QtQuick.Controls
import "../../../../Shared/Widgets"

// "Coklu Uzak Baglanti": code and password side by side and "Baglan". The
// fields mirror the controller's, so typed values survive closing the modal.
Column {
    id: card
    required property QtObject pageState
    spacing: 12

    function focusCode() { codeField.forceActiveFocus() }

    Text { objectName: "connectionHeading"; text: "Coklu Uzak Baglanti"; color: "white"; font.pixelSize: 18; font.bold: true }
    Text {
        objectName: "connectionHint"
        width: parent.width
        text: "Her baglanti ayri sekmede. Ayni anda en fazla 8 oturum."
        color: "#9CA3AF"
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }
    Row {
        width: parent.width
        spacing: 12
        Column {
            width: (parent.width - 12) / 2
            spacing: 4
            Text { text: "Kod"; color: "#9CA3AF"; font.pixelSize: 12 }
            TextField {
                id: codeField
                objectName: "codeField"
                width: parent.width
                placeholderText: "1 234 567"
                inputMethodHints: Qt.ImhDigitsOnly
                Component.onCompleted: text = card.pageState.codeField
                // Digits only, grouped D DDD DDD, at most seven digits, caret at the end.
                onTextEdited: {
                    const formatted = card.pageState.formatCodeField(text)
                    if (formatted !== text)
                        text = formatted
                    cursorPosition = text.length
                    card.pageState.codeField = text
                }
                onAccepted: passwordField.forceActiveFocus()
                Connections {
                    target: card.pageState
                    function onCodeFieldChanged() {
                        if (codeField.text !== card.pageState.codeField)
                            codeField.text = card.pageState.codeField
                    }
                }
            }
        }
        Column {
            width: (parent.width - 12) / 2
            spacing: 4
            Text { text: "Sifre"; color: "#9CA3AF"; font.pixelSize: 12 }
            TextField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                placeholderText: "0000"
                maximumLength: 4
                inputMethodHints: Qt.ImhDigitsOnly
                echoMode: card.pageState.passwordVisible ? TextInput.Normal : TextInput.Password
                rightPadding: 36
                Component.onCompleted: text = card.pageState.passwordField
                onTextEdited: card.pageState.passwordField = text
                onAccepted: card.pageState.connectFromCard()
                Connections {
                    target: card.pageState
                    function onPasswordFieldChanged() {
                        if (passwordField.text !== card.pageState.passwordField)
                            passwordField.text = card.pageState.passwordField
                    }
                }
                ViewerPageIconButton {
                    objectName: "passwordEye"
                    anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                    glyph: card.pageState.passwordVisible ? "\u25C9" : "\u25CB"
                    tip: card.pageState.passwordVisible ? "Sifreyi gizle" : "Sifreyi goster"
                    onClicked: card.pageState.passwordVisible = !card.pageState.passwordVisible
                }
            }
        }
    }
    ZunoButton {
        objectName: "connectButton"
        width: parent.width
        height: 44
        icon: "\u27A4"
        text: "Baglan"
        onTapped: card.pageState.connectFromCard()
    }
}
