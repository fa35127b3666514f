import QtQuick
import QtQuick.Controls

// "Baglanti Istegi": approve or refuse a viewer.
Popup {
    id: dialog
    signal decided(bool approved)
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle { radius: 24; color: "#161616" }
    contentItem: Column {
        spacing: 14
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u271A"; color: "#F9443A"; font.pixelSize: 30 }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Baglanti Istegi"; color: "white"; font.pointSize: 17; font.bold: true }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; color: "#D1D5DB"
               text: "Bir kullanici size baglanmak istiyor. Kabul ederseniz ekran secim penceresi acilir." }
        Row {
            spacing: 12
            Button { objectName: "refuseButton"; width: (dialog.availableWidth - 12) / 2; text: "Hayir"; onClicked: dialog.decided(false) }
            Button { objectName: "approveButton"; width: (dialog.availableWidth - 12) / 2; text: "Evet, Kabul Et"; highlighted: true; onClicked: dialog.decided(true) }
        }
    }
}
