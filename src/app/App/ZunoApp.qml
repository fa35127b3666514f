import QtQuick
import QtQuick.Controls.Material
import "../Shared/Widgets"

// Root of every window: theme, home content and the overlays for toasts and
// confirmations.
Rectangle {
    id: root
    required property QtObject app
    required property QtObject appState

    Material.theme: appState.darkMode ? Material.Dark : Material.Light
    Material.primary: "#F9443A"
    Material.accent: "#FA5F31"
    color: appState.darkMode ? "#0A0A0A" : "#F4F7FB"
    Behavior on color { ColorAnimation { duration: 280; easing.type: Easing.OutCubic } }

    Item {
        id: home
        objectName: "home"
        anchors.fill: parent
    }

    ToastOverlay {
        anchors.fill: parent
        toast: root.app.toast
    }

    ConfirmModal {
        anchors.fill: parent
        toast: root.app.toast
    }
}
