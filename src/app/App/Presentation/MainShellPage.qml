import QtQuick
import QtQuick.Controls
import "../../Features/Remote/Presentation/Pages"

// Home content of the main window. A visitor sees the remote landing page full
// size; the logged-in face (side bar, header, six tabs) joins with the account.
Item {
    id: shell
    objectName: "mainShell"
    required property QtObject app
    required property var pageStack
    property bool darkMode: true

    RemotePage {
        anchors.fill: parent
        app: shell.app
        onHostRequested: shell.pageStack.push(Qt.resolvedUrl("../../Features/Remote/Presentation/Pages/HostPage.qml"), { app: shell.app })
        onViewerRequested: shell.pageStack.push(Qt.resolvedUrl("../../Features/Remote/Presentation/Pages/PlaceholderPage.qml"), { title: "Uzak Baglanti" })
    }
}
