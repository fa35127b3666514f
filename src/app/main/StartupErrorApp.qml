import QtQuick

// Shown instead of the app when start-up fails. No controls, no services.
Rectangle {
    id: root
    required property string message
    color: "#0B0B0B"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 12

        Rectangle {
            objectName: "errorIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48; height: 48; radius: 24
            color: "transparent"
            border.color: "#EF4444"; border.width: 4
            Text { anchors.centerIn: parent; text: "!"; color: "#EF4444"; font.pixelSize: 28; font.bold: true }
        }
        Text {
            objectName: "errorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Zuno baslatilamadi"
            color: "white"
            font.pointSize: 20
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "errorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.message
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pointSize: 13
        }
    }
}
