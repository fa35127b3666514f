import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The shell's header bar. Wide: search, theme, language, notifications, help and
// the full user menu. Compact (narrow windows): menu button, search, language,
// help and the avatar alone.
Rectangle {
    id: header
    required property QtObject app
    required property QtObject shellState
    property bool compact: false
    property bool darkMode: true
    signal menuTapped()
    signal toggleTheme()
    signal logoutRequested()

    implicitHeight: 60
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: header.darkMode ? "#050505" : "#F9FBFF" }
        GradientStop { position: 0.5; color: header.darkMode ? "#0A0A0A" : "#F2F6FC" }
        GradientStop { position: 1; color: header.darkMode ? "#111111" : "#EAF0F9" }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: header.darkMode ? "#1F1F1F" : "#DDE3EC" }
    readonly property color ink: darkMode ? "white" : "#1A1F2B"
    readonly property real windowWidth: Window.window ? Window.window.width : 1280

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 4
        ToolButton {
            objectName: "headerMenu"
            visible: header.compact
            text: "\u2630"
            onClicked: header.menuTapped()
            ToolTip.visible: hovered
            ToolTip.text: "Menu"
        }
        TextField {
            objectName: "headerSearch"
            placeholderText: "Ara..."
            leftPadding: 32
            Layout.preferredWidth: header.compact ? -1 : Math.min(360, header.windowWidth * 0.22)
            Layout.fillWidth: header.compact
            Layout.preferredHeight: header.compact ? 42 : 40
            font.pointSize: header.compact ? 14 : 13
            Text { x: 10; anchors.verticalCenter: parent.verticalCenter; text: "\u2315"; color: "#8A8F98"; font.pixelSize: 16 }
        }
        Item { visible: !header.compact; Layout.fillWidth: true }
        ToolButton {
            objectName: "headerTheme"
            visible: !header.compact
            text: header.darkMode ? "\u263E" : "\u2600"
            onClicked: header.toggleTheme()
            ToolTip.visible: hovered
            ToolTip.text: header.darkMode ? header.shellState.t("theme.switchToLight", "Light moda geç")
                                          : header.shellState.t("theme.switchToDark", "Dark moda geç")
        }
        ToolButton {
            id: languageButton
            objectName: "headerLanguage"
            text: "A\u6587"
            onClicked: languageMenu.open()
            ToolTip.visible: hovered
            ToolTip.text: header.shellState.t("language.label", "Dil")
            Menu {
                id: languageMenu
                y: languageButton.height
                Repeater {
                    model: header.app.localization.languages
                    delegate: MenuItem {
                        required property var modelData
                        text: modelData.name
                        onTriggered: header.shellState.setLocale(modelData.code)
                    }
                }
            }
        }
        ToolButton {
            id: bellButton
            objectName: "headerNotifications"
            visible: !header.compact
            text: "\u266A"
            onClicked: notificationsMenu.open()
            ToolTip.visible: hovered
            ToolTip.text: header.shellState.t("notifications.label", "Bildirimler")
            Menu {
                id: notificationsMenu
                y: bellButton.height
                MenuItem { enabled: false; text: header.shellState.t("notifications.label", "Bildirimler") }
                MenuSeparator {}
                MenuItem { text: header.shellState.t("notifications.sessionCreated", "Yeni oturum oluşturuldu") }
                MenuItem { text: header.shellState.t("notifications.twoDevicesConnected", "2 cihaz şu an bağlı") }
            }
        }
        ToolButton {
            objectName: "headerHelp"
            text: "?"
            font.bold: true
            onClicked: helpDialog.open()
            ToolTip.visible: hovered
            ToolTip.text: header.shellState.t("help.label", "Yardım")
        }
        Item { visible: !header.compact; width: 8; height: 1 }
        UserMenu {
            app: header.app
            shellState: header.shellState
            compact: header.compact
            ink: header.ink
            onLogoutRequested: header.logoutRequested()
        }
    }

    Dialog {
        id: helpDialog
        objectName: "helpDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        header: Label {
            padding: 16
            text: "\u24D8  " + header.shellState.helpTitle
            font.pointSize: 15
            font.bold: true
        }
        ScrollView {
            implicitWidth: 460
            implicitHeight: Math.min(body.implicitHeight, 360)
            Label {
                id: body
                objectName: "helpBody"
                width: 460
                wrapMode: Text.WordWrap
                text: header.shellState.helpBody
                font.pointSize: 14
                lineHeight: 1.45
            }
        }
        footer: DialogButtonBox { Button { text: "Tamam"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } }
    }
}
