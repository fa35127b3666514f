import QtQuick
import QtQuick.Controls
import "../../Features/Remote/Presentation/Pages"
import "../../Shared/Widgets"

// Home content of the main window. A visitor sees the remote landing page full
// size; a logged-in user the shell: side bar (wide) or drawer (narrow), header,
// and the page of the current tab with a cross-fade.
Item {
    id: shell
    objectName: "mainShell"
    required property QtObject app
    required property var pageStack
    property bool darkMode: true
    signal toggleTheme()

    readonly property QtObject shellState: app.createController("mainShell", shell)
    readonly property bool loggedIn: shellState.loggedIn
    readonly property bool wide: shellState.isWide(width)
    readonly property int tabIndex: shellState.currentIndex
    readonly property color pageBackground: darkMode ? "#0A0A0A" : "#F4F7FB"

    function openLogin() {
        pageStack.push(Qt.resolvedUrl("../../Features/Remote/Presentation/Pages/PlaceholderPage.qml"), { title: "Giris Yap" })
    }
    function openViewer() {
        pageStack.push(Qt.resolvedUrl("../../Features/Remote/Presentation/Pages/ViewerPage.qml"), { app: shell.app })
    }
    function openHost() {
        pageStack.push(Qt.resolvedUrl("../../Features/Remote/Presentation/Pages/HostPage.qml"), { app: shell.app })
    }
    function requestLogout() { logoutDialog.open() }

    Connections {
        target: shell.shellState
        function onLoginRequested() { shell.openLogin() }
        function onFeedbackFinished(ok, text) { if (ok) messageBar.show(text) }
    }

    // Short notices at the bottom of the window (feedback sent).
    Rectangle {
        id: messageBar
        objectName: "messageBar"
        property alias text: label.text
        function show(message) { text = message; opacity = 1; hideTimer.restart() }
        z: 50
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(560, label.implicitWidth + 40)
        height: 44
        radius: 8
        color: "#323232"
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Text { id: label; anchors.centerIn: parent; color: "white"; font.pointSize: 12 }
        Timer { id: hideTimer; interval: 4000; onTriggered: messageBar.opacity = 0 }
    }

    Component {
        id: remoteLanding
        RemotePage {
            app: shell.app
            onHostRequested: shell.openHost()
            onViewerRequested: shell.openViewer()
            onLoginRequested: shell.openLogin()
            onRegisterRequested: shell.pageStack.push(Qt.resolvedUrl("../../Features/Remote/Presentation/Pages/PlaceholderPage.qml"), { title: "Kayit Ol" })
        }
    }

    // Visitor: the landing page is the whole content.
    Loader {
        anchors.fill: parent
        active: !shell.loggedIn
        sourceComponent: remoteLanding
    }

    // Logged in: the shell, made only while a login exists.
    Loader {
        anchors.fill: parent
        active: shell.loggedIn
        sourceComponent: Item {
            SideBar {
                id: sideBar
                objectName: "sideBar"
                visible: shell.wide
                width: shell.wide ? implicitWidth : 0
                height: parent.height
                shellState: shell.shellState
                darkMode: shell.darkMode
                onLogoTapped: shell.openLogin()
                onLogoutRequested: shell.requestLogout()
            }
            AppHeader {
                id: appHeader
                objectName: "appHeader"
                visible: !shell.wide || shell.tabIndex !== 0
                anchors.left: sideBar.right
                anchors.right: parent.right
                height: visible ? implicitHeight : 0
                app: shell.app
                shellState: shell.shellState
                compact: !shell.wide
                darkMode: shell.darkMode
                onMenuTapped: drawer.open()
                onToggleTheme: shell.toggleTheme()
                onLogoutRequested: shell.requestLogout()
            }
            Item {
                id: pageArea
                anchors.left: sideBar.right
                anchors.right: parent.right
                anchors.top: appHeader.bottom
                anchors.bottom: parent.bottom
                clip: true
                // The incoming page fades in from slightly right and below; the
                // outgoing one stays underneath until it has faded out.
                property Item current: null
                function show(index) {
                    const old = current
                    const page = tabPage.createObject(pageArea, { index: index })
                    current = page
                    page.opacity = 0
                    page.x = pageArea.width * 0.04
                    page.y = pageArea.height * 0.02
                    enter.target = page
                    enter.restart()
                    if (old) {
                        leave.target = old
                        leave.restart()
                    }
                }
                ParallelAnimation {
                    id: enter
                    property Item target
                    NumberAnimation { target: enter.target; property: "opacity"; to: 1; duration: 360; easing.type: Easing.OutCubic }
                    NumberAnimation { target: enter.target; property: "x"; to: 0; duration: 360; easing.type: Easing.OutCubic }
                    NumberAnimation { target: enter.target; property: "y"; to: 0; duration: 360; easing.type: Easing.OutCubic }
                }
                SequentialAnimation {
                    id: leave
                    property Item target
                    NumberAnimation { target: leave.target; property: "opacity"; to: 0; duration: 360; easing.type: Easing.InCubic }
                    ScriptAction { script: if (leave.target && leave.target !== pageArea.current) leave.target.destroy() }
                }
                Connections {
                    target: shell
                    function onTabIndexChanged() { pageArea.show(shell.tabIndex) }
                }
                Component.onCompleted: show(shell.tabIndex)
            }
        }
    }

    Component {
        id: tabPage
        Item {
            id: tabItem
            property int index: 0
            objectName: "shellTab_" + index
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            Loader {
                anchors.fill: parent
                sourceComponent: tabItem.index === 0 || tabItem.index > 5 ? remoteLanding : sectionPage
            }
            Component {
                id: sectionPage
                // The account features fill these tabs; until then each shows its title.
                Rectangle {
                    color: shell.pageBackground
                    Text {
                        anchors.centerIn: parent
                        text: shell.shellState.tabs[tabItem.index].title
                        color: shell.darkMode ? "white" : "#1A1F2B"
                        font.pointSize: 18
                        font.bold: true
                    }
                }
            }
        }
    }

    Drawer {
        id: drawer
        objectName: "shellDrawer"
        width: Math.min(300, shell.width * 0.8)
        height: shell.height
        interactive: shell.loggedIn && !shell.wide
        background: Rectangle { color: shell.darkMode ? "#0A0A0A" : "white" }
        Column {
            width: drawer.width
            spacing: 0
            Rectangle {
                width: parent.width
                height: 140
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#121212" }
                    GradientStop { position: 1; color: "#0A0A0A" }
                }
                ZunoLogo {
                    x: 16; y: parent.height - height - 16
                    size: 48
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: { drawer.close(); shell.openLogin() } }
                }
            }
            Repeater {
                model: shell.shellState.tabs
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: drawer.width
                    readonly property bool selected: index === shell.tabIndex
                    background: Rectangle { color: selected ? Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.08) : "transparent" }
                    contentItem: Row {
                        spacing: 14
                        Text { text: modelData.icon; font.pixelSize: 20; color: selected ? "#F9443A" : "#8A8F98" }
                        Text {
                            text: modelData.title
                            font.pointSize: 13
                            font.weight: selected ? Font.DemiBold : Font.Normal
                            color: selected ? "#F9443A" : (shell.darkMode ? "white" : "#1A1F2B")
                        }
                    }
                    onClicked: { drawer.close(); shell.shellState.onTabChanged(index) }
                }
            }
            Rectangle { width: parent.width; height: 1; color: "#26FFFFFF" }
            ItemDelegate {
                width: drawer.width
                contentItem: Row {
                    spacing: 14
                    Text { text: "\u238B"; font.pixelSize: 20; color: "#F9443A" }
                    Text { text: shell.shellState.t("auth.logout", "Çıkış yap"); font.pointSize: 13; color: "#F9443A" }
                }
                onClicked: { drawer.close(); shell.requestLogout() }
            }
        }
    }

    Dialog {
        id: logoutDialog
        objectName: "logoutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.58) }
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        title: shell.shellState.t("auth.logoutConfirmTitle", "Çıkış Onayı")
        enter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 260; easing.type: Easing.OutCubic }
                NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 260; easing.type: Easing.OutCubic }
            }
        }
        Label { text: shell.shellState.t("auth.logoutConfirmBody", "Oturumu kapatmak istediğinize emin misiniz?") }
        footer: DialogButtonBox {
            Button { objectName: "logoutCancel"; flat: true; text: shell.shellState.t("common.cancel", "Vazgeç"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "logoutConfirm"; highlighted: true; text: shell.shellState.t("auth.logout", "Çıkış Yap"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: shell.shellState.onLogout()
    }
}
