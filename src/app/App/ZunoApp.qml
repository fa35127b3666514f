import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "../Shared/Widgets"
import "Widgets"
import "Presentation"
import "../Features/Remote/Presentation/Windows"

// Root of every window: theme, the frame (main window only), the root page
// stack, and the overlays for toasts and confirmations.
Rectangle {
    id: root
    required property QtObject app
    required property QtObject appState

    Material.theme: appState.darkMode ? Material.Dark : Material.Light
    Material.primary: "#F9443A"
    Material.accent: "#FA5F31"
    color: appState.darkMode ? "#0A0A0A" : "#F4F7FB"
    Behavior on color { ColorAnimation { duration: 280; easing.type: Easing.OutCubic } }

    Component {
        id: shellPage
        MainShellPage { app: root.app; pageStack: stack; darkMode: root.appState.darkMode; onToggleTheme: root.appState.toggleTheme() }
    }

    // A detached viewer window shows only its session, keyed by the session id.
    Component {
        id: detachedPage
        DetachedViewerWindowPage {
            objectName: root.appState.detachedKey
            app: root.app
            session: root.appState.detachedSession()
        }
    }

    StackView {
        id: stack
        objectName: "pageStack"
        parent: root.appState.detached ? root : frameLoader.item ? frameLoader.item.contentSlot : root
        anchors.fill: parent
        initialItem: root.appState.detached ? detachedPage : shellPage
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
                NumberAnimation { property: "x"; from: stack.width * 0.035; to: 0; duration: 300; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: stack.height * 0.02; to: 0; duration: 300; easing.type: Easing.OutCubic }
            }
        }
        pushExit: Transition { NumberAnimation { property: "opacity"; to: 1; duration: 300 } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300; easing.type: Easing.OutCubic } }
    }

    Loader {
        id: frameLoader
        anchors.fill: parent
        active: !root.appState.detached
        sourceComponent: DesktopWindowFrame {
            property alias contentSlot: slot
            frameState: root.appState.frame
            app: root.app
            dark: root.appState.darkMode
            Item { id: slot; anchors.fill: parent }
        }
    }

    ToastOverlay {
        anchors.fill: parent
        anchors.topMargin: root.appState.detached ? 38 : 32 // below the detached header and its buttons
        toast: root.app.toast
    }

    ConfirmModal {
        anchors.fill: parent
        toast: root.app.toast
    }
}
