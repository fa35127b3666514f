import QtQuick
import QtQuick.Controls
import "../Viewer"

// A viewer session in a window of its own: a slim header that moves and
// maximises the frameless window, the session's buttons, and the session pane.
// Every way out hands the session back to the main window.
Item {
    id: page
    objectName: "detachedViewerPage"

    required property QtObject app
    // The session's JSON form: id, code, password (and the resume token).
    required property var session

    property QtObject pageState: null

    Component.onCompleted: {
        pageState = app.createController("detachedViewer", page, { session: session })
        if (pageState)
            pageState.start()
    }
    Component.onDestruction: if (pageState) pageState.dispose()

    Rectangle { anchors.fill: parent; color: "#0A0A0A" }

    Rectangle {
        id: header
        objectName: "detachedHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 38
        color: "#121827"

        MouseArea {
            id: dragArea
            objectName: "detachedHeaderDrag"
            anchors.fill: parent
            property bool dragging: false
            onPressed: dragging = false
            onPositionChanged: {
                // The window moves from the first movement on.
                if (pressed && !dragging && page.pageState) {
                    dragging = true
                    page.pageState.startWindowDrag()
                }
            }
            onDoubleClicked: if (page.pageState) page.pageState.toggleWindowMaximize()
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            // A computer: screen and stand.
            Item {
                width: 20; height: 18
                anchors.verticalCenter: parent.verticalCenter
                Rectangle { width: 20; height: 13; radius: 2; color: "transparent"; border.width: 2; border.color: "#F9443A" }
                Rectangle { x: 8; y: 13; width: 4; height: 3; color: "#F9443A" }
                Rectangle { x: 5; y: 16; width: 10; height: 2; radius: 1; color: "#F9443A" }
            }
            Text {
                objectName: "detachedTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: page.pageState ? page.pageState.headerText : ""
                color: "white"
                font.pointSize: 11
                font.bold: true
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: [
                    { name: "sendFile", icon: "\u2191", tip: "Dosya Gonder" },
                    { name: "toggleRecord", icon: "\u25CF", tip: "Kaydi Baslat / Durdur" },
                    { name: "returnSession", icon: "\u21A9", tip: "Ana pencereye geri al" },
                    { name: "disconnect", icon: "\u2715", tip: "Baglantiyi kes" }
                ]
                delegate: ToolButton {
                    required property var modelData
                    objectName: "detached_" + modelData.name
                    width: 34; height: 32
                    focusPolicy: Qt.NoFocus
                    contentItem: Text {
                        text: modelData.icon
                        font.pixelSize: 15
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // The record button turns red while this window records.
                        color: modelData.name === "toggleRecord" && paneLoader.item && paneLoader.item.paneState
                               && paneLoader.item.paneState.recording ? "#EF4444" : "white"
                    }
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: modelData.tip
                    onClicked: {
                        if (!page.pageState)
                            return
                        switch (modelData.name) {
                        case "sendFile": page.pageState.sendFile(); break
                        case "toggleRecord": page.pageState.toggleRecord(); break
                        default: page.pageState.returnToMainWindow(); break
                        }
                    }
                }
            }
        }
    }

    // Made once the controller exists, so that the pane starts with the session.
    Loader {
        id: paneLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        active: page.pageState !== null
        sourceComponent: ViewerSessionPane {
            app: page.app
            sessionId: page.pageState.sessionId
            code: page.pageState.code
            password: page.pageState.password
            resumeToken: page.pageState.resumeToken
            silentReconnect: true
            onCloseRequested: page.pageState.returnToMainWindow()
            onPaneStateChanged: page.pageState.setPane(paneState)
        }
    }
}
