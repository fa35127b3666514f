import QtQuick
import QtQuick.Controls

// Avatar button with the account menu and the feedback dialog.
Item {
    id: menuRoot
    required property QtObject app
    required property QtObject shellState
    property bool compact: false
    property color ink: "white"
    signal logoutRequested()

    implicitWidth: compact ? 36 : Math.min(210, row.implicitWidth)
    implicitHeight: 40

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Rectangle {
            objectName: "userAvatar"
            readonly property real r: menuRoot.compact ? 16 : 18
            width: 2 * r; height: 2 * r; radius: r
            color: "#F9443A"
            clip: true
            Text {
                anchors.centerIn: parent
                visible: photo.status !== Image.Ready
                text: menuRoot.shellState.avatarLetter
                color: "white"
                font.bold: true
            }
            Image { id: photo; anchors.fill: parent; source: menuRoot.shellState.photoUrl; fillMode: Image.PreserveAspectCrop }
        }
        Column {
            visible: !menuRoot.compact
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(140, implicitWidth)
            Text {
                objectName: "userName"
                width: parent.width
                text: menuRoot.shellState.fullNameText
                elide: Text.ElideRight
                color: menuRoot.ink
                font.pointSize: 13
                font.weight: Font.DemiBold
            }
            Text { text: menuRoot.shellState.t("user.account", "Hesap"); color: "#8A8F98"; font.pointSize: 10 }
        }
        Text { visible: !menuRoot.compact; anchors.verticalCenter: parent.verticalCenter; text: "\u25BE"; color: menuRoot.ink }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: menu.open()
    }
    ToolTip.visible: area.containsMouse && !menu.visible
    ToolTip.text: shellState.t("user.menu.tooltip", "Kullanıcı menüsü")

    Menu {
        id: menu
        objectName: "userMenu"
        y: menuRoot.height
        MenuItem { text: menuRoot.shellState.t("user.menu.profile", "Profilim"); onTriggered: menuRoot.select("profile") }
        MenuItem { text: menuRoot.shellState.t("user.menu.uploadPhoto", "Profil fotoğrafı yükle"); onTriggered: menuRoot.select("upload-photo") }
        MenuItem { text: menuRoot.shellState.t("feedback.send", "Geri bildirim gönder"); onTriggered: menuRoot.select("feedback") }
        MenuItem { text: menuRoot.shellState.t("auth.logout", "Çıkış yap"); onTriggered: menuRoot.select("logout") }
    }

    function select(value) {
        if (value === "feedback")
            feedback.open()
        else if (value === "logout")
            logoutRequested()
        // "profile" and "upload-photo" belong to the account pages.
    }

    FeedbackDialog {
        id: feedback
        shellState: menuRoot.shellState
    }
}
