import QtQuick
import QtQuick.Controls
import "../../Shared/Widgets"

// The vertical navigation of the wide layout: logo (to the login page), the six
// tab icons, and the logout tile at the bottom.
Rectangle {
    id: bar
    required property QtObject shellState
    property bool darkMode: true
    signal logoTapped()
    signal logoutRequested()

    readonly property real windowWidth: Window.window ? Window.window.width : 1280
    readonly property real windowHeight: Window.window ? Window.window.height : 720
    readonly property real w: Math.max(72, Math.min(100, windowWidth * 0.078))
    implicitWidth: w
    width: w
    color: darkMode ? "#0A0A0A" : "white"

    Column {
        id: top
        width: parent.width
        y: 16
        ZunoLogo {
            objectName: "sideBarLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            size: Math.max(0.72 * bar.w, 50)
            radius: 12
            MouseArea {
                id: logoArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.logoTapped()
            }
            ToolTip.visible: logoArea.containsMouse
            ToolTip.text: bar.shellState.t("sidebar.logoOpenLogin", "Giris ekranina git")
        }
    }

    Flickable {
        anchors.top: top.bottom
        anchors.topMargin: bar.windowHeight * 0.06
        anchors.bottom: logout.top
        anchors.bottomMargin: 12
        width: parent.width
        contentHeight: icons.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: icons
            width: parent.width
            spacing: 18
            Repeater {
                model: bar.shellState.tabs
                delegate: Item {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "sideBarTab_" + index
                    readonly property bool selected: index === bar.shellState.currentIndex
                    width: icons.width
                    height: 48
                    Rectangle {
                        anchors.centerIn: parent
                        width: 48; height: 48; radius: 24
                        color: tab.selected ? Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.18)
                             : area.pressed ? Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.20)
                             : area.containsMouse ? Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.10) : "transparent"
                        border.width: tab.selected ? 1.2 : 0
                        border.color: Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.65)
                        Behavior on color { ColorAnimation { duration: 220 } }
                        Text {
                            anchors.centerIn: parent
                            text: tab.modelData.icon
                            font.pixelSize: 24
                            scale: tab.selected ? 1.08 : 1
                            Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.OutBack } }
                            color: tab.selected ? (bar.darkMode ? "white" : "#1A1F2B")
                                                : (bar.darkMode ? Qt.rgba(1, 1, 1, 0.7) : "#637089")
                        }
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: bar.shellState.onTabChanged(tab.index)
                    }
                    ToolTip.visible: area.containsMouse
                    ToolTip.text: tab.modelData.title
                }
            }
        }
    }

    Rectangle {
        id: logout
        objectName: "sideBarLogout"
        readonly property real b: Math.max(46, Math.min(56, 0.74 * bar.w))
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: b
        height: b * 1.08
        radius: 12
        color: logoutArea.pressed ? Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.16)
             : logoutArea.containsMouse ? Qt.rgba(0xF9 / 255, 0x44 / 255, 0x3A / 255, 0.08)
             : (bar.darkMode ? "#121212" : "#F2F5FA")
        Text { anchors.centerIn: parent; text: "\u238B"; font.pixelSize: 20; color: "#F9443A" }
        MouseArea {
            id: logoutArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.logoutRequested()
        }
        ToolTip.visible: logoutArea.containsMouse
        ToolTip.text: "Cikis"
    }
}
