import QtQuick
import QtQuick.Controls

// The confirmation modal: barrier, icon tile, title, message, cancel and confirm.
Item {
    id: host
    required property QtObject toast
    z: 900
    visible: pending.length > 0
    property var pending: []

    Connections {
        target: host.toast
        function onConfirmRequested(id, title, message, icon, confirmText, cancelText, isDestructive) {
            host.pending = host.pending.concat([{ id: id, title: title, message: message, icon: icon,
                confirmText: confirmText, cancelText: cancelText, destructive: isDestructive }])
        }
        function onConfirmClosed(id) {
            host.pending = host.pending.filter(function (p) { return p.id !== id })
        }
    }

    readonly property var current: pending.length > 0 ? pending[pending.length - 1] : null
    readonly property color accent: current && current.destructive ? "#EF4444" : "#F9443A"

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { anchors.fill: parent; onClicked: if (host.current) host.toast.answerConfirm(host.current.id, -1) }
    }

    Rectangle {
        id: dialog
        objectName: "confirmDialog"
        anchors.centerIn: parent
        width: 380
        height: column.implicitHeight + 48
        radius: 24
        color: Qt.rgba(0x16 / 255, 0x16 / 255, 0x16 / 255, 0.95)
        scale: host.visible ? 1 : 0.9
        Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }
        MouseArea { anchors.fill: parent } // clicks on the panel do not reach the barrier

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64; height: 64; radius: 18
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: Qt.rgba(host.accent.r, host.accent.g, host.accent.b, 0.2) }
                    GradientStop { position: 1; color: Qt.rgba(host.accent.r, host.accent.g, host.accent.b, 0.05) }
                }
                Text { anchors.centerIn: parent; text: host.current ? host.current.icon : ""; color: host.accent; font.pixelSize: 30 }
            }
            Text {
                objectName: "confirmTitle"
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                text: host.current ? host.current.title : ""; color: "white"; font.pointSize: 19; font.bold: true
            }
            Text {
                objectName: "confirmMessage"
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                text: host.current ? host.current.message : ""; color: "#D1D5DB"; font.pointSize: 14; lineHeight: 1.5
            }
            Row {
                spacing: 12
                ModalButton {
                    objectName: "confirmCancel"
                    width: (column.width - 12) / 2
                    outline: true
                    text: host.current ? host.current.cancelText : ""
                    onActivated: host.toast.answerConfirm(host.current.id, 0)
                }
                ModalButton {
                    objectName: "confirmOk"
                    width: (column.width - 12) / 2
                    text: host.current ? host.current.confirmText : ""
                    colorFrom: host.current && host.current.destructive ? "#EF4444" : "#F9443A"
                    colorTo: host.current && host.current.destructive ? "#DC2626" : "#FA5F31"
                    onActivated: host.toast.answerConfirm(host.current.id, 1)
                }
            }
        }
    }
}
