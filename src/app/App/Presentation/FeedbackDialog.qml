import QtQuick
import QtQuick.Controls

// Category, rating and message to /api/feedback. The dialog's inputs are its own
// and start afresh at every opening.
Dialog {
    id: dialog
    objectName: "feedbackDialog"
    required property QtObject shellState
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    title: shellState.t("feedback.title", "Geri Bildirim")

    readonly property var categories: [
        { value: "Genel", label: shellState.t("feedback.category.general", "Genel") },
        { value: "Hata", label: shellState.t("feedback.category.error", "Hata") },
        { value: "Oneri", label: shellState.t("feedback.category.suggestion", "Öneri") },
        { value: "UI/UX", label: "UI/UX" }
    ]
    readonly property var ratings: [
        { value: 5, label: shellState.t("feedback.rating.5", "5 - Çok iyi") },
        { value: 4, label: shellState.t("feedback.rating.4", "4 - İyi") },
        { value: 3, label: shellState.t("feedback.rating.3", "3 - Orta") },
        { value: 2, label: shellState.t("feedback.rating.2", "2 - Zayıf") },
        { value: 1, label: shellState.t("feedback.rating.1", "1 - Kötü") }
    ]
    property string notice: ""

    onAboutToShow: {
        category.currentIndex = 0
        rating.currentIndex = 0
        message.text = ""
        notice = ""
    }

    Connections {
        target: dialog.shellState
        function onFeedbackFinished(ok, text) {
            dialog.notice = text
            if (ok)
                dialog.close()
        }
    }

    Column {
        width: dialog.availableWidth
        spacing: 10
        Label { text: dialog.shellState.t("feedback.category", "Kategori") }
        ComboBox { id: category; objectName: "feedbackCategory"; width: parent.width; model: dialog.categories; textRole: "label"; valueRole: "value" }
        Label { text: dialog.shellState.t("feedback.rating", "Memnuniyet puanı") }
        ComboBox { id: rating; objectName: "feedbackRating"; width: parent.width; model: dialog.ratings; textRole: "label"; valueRole: "value" }
        Label { text: dialog.shellState.t("feedback.message", "Mesaj") }
        ScrollView {
            width: parent.width
            height: 100
            TextArea {
                id: message
                objectName: "feedbackMessage"
                placeholderText: dialog.shellState.t("feedback.messageHint", "Deneyiminizi, sorununuzu veya önerilerinizi yazın...")
                wrapMode: TextEdit.Wrap
                onTextChanged: if (length > 1000) remove(1000, length)
            }
        }
        Label { anchors.right: parent.right; text: message.length + "/1000"; color: "#8A8F98"; font.pointSize: 10 }
        Label { objectName: "feedbackNotice"; visible: text !== ""; text: dialog.notice; color: "#F9443A"; wrapMode: Text.WordWrap; width: parent.width }
    }

    footer: DialogButtonBox {
        Button {
            text: dialog.shellState.t("common.cancel", "İptal")
            enabled: !dialog.shellState.feedbackSending
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "feedbackSend"
            highlighted: true
            enabled: !dialog.shellState.feedbackSending
            text: dialog.shellState.feedbackSending ? dialog.shellState.t("common.sending", "Gönderiliyor...")
                                                    : dialog.shellState.t("common.send", "Gönder")
            onClicked: dialog.shellState.submitFeedback(category.currentValue, rating.currentValue, message.text)
        }
    }
}
