import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "../../../../Shared/Widgets"
import "../Viewer"

// The viewer workspace: history and new connections while no session is open;
// otherwise a tab per session over its pane. Panes of other tabs stay alive
// (only hidden), so their sessions keep running. Sessions and settings live in
// the page's controller and go away with the page.
Item {
    id: page
    objectName: "viewerPage"
    // The workspace is drawn dark whatever the window's theme.
    Material.theme: Material.Dark
    Material.accent: "#FA5F31"
    required property QtObject app
    readonly property QtObject pageState: app.createController("viewerPage", page)
    readonly property bool hasSessions: pageState.sessionCount > 0

    opacity: 0
    NumberAnimation on opacity { to: 1; duration: 500 }

    // The connection modal opens after the first frame when nothing is open.
    Timer {
        interval: 1
        running: true
        onTriggered: page.pageState.pageShown()
    }
    // Leaving the page stops every session at once (not after the pop animation).
    StackView.onRemoved: page.pageState.dispose()

    Rectangle { anchors.fill: parent; color: "#0A0A0A" }

    // --- top bar ---
    Rectangle {
        id: topBar
        objectName: "viewerTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        color: "#0B1220"
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: "#1F2937" }

        ViewerPageIconButton {
            id: backButton
            objectName: "viewerBack"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            width: 32; height: 32
            glyph: "\u2190"
            glyphSize: 18
            tip: "Geri"
            visible: page.StackView.view !== null && page.StackView.view.depth > 1
            onClicked: page.StackView.view.pop()
        }
        Text {
            objectName: "viewerTitle"
            visible: !page.hasSessions
            anchors { left: backButton.visible ? backButton.right : parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            text: "Viewer Paneli"
            color: "white"
            font.pixelSize: 17
            font.bold: true
        }
        ListView {
            id: tabBar
            objectName: "viewerTabBar"
            visible: page.hasSessions
            anchors {
                left: backButton.visible ? backButton.right : parent.left; leftMargin: 8
                right: actions.left; rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            height: 34
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: page.pageState.sessions
            currentIndex: page.pageState.selectedIndex
            delegate: ViewerTab {
                selected: index === page.pageState.selectedIndex
                onSelectRequested: page.pageState.selectTab(index)
                onSendFileRequested: page.pageState.sendFile(sessionId)
                onRecordRequested: page.pageState.toggleRecord(sessionId)
                onDetachRequested: page.detach(sessionId)
                onCloseRequested: page.pageState.removeSession(sessionId)
                onSettingsRequested: page.pageState.openSessionSettings(sessionId)
            }
        }
        Row {
            id: actions
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            spacing: 4
            ViewerPageIconButton {
                objectName: "newConnectionButton"
                width: 32; height: 32
                glyph: "+"
                glyphSize: 20
                tip: "Yeni Baglanti"
                onClicked: page.pageState.openConnectionModal()
            }
            ViewerPageIconButton {
                objectName: "helpButton"
                width: 32; height: 32
                glyph: "?"
                glyphSize: 17
                tip: "Yardim"
                onClicked: page.pageState.openHelpDialog()
            }
        }
    }

    // --- without sessions: ads and history ---
    Flickable {
        objectName: "viewerLanding"
        visible: !page.hasSessions
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentHeight: landing.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: landing
            width: Math.min(900, page.width - 32)
            x: (page.width - width) / 2
            y: 16
            spacing: 14
            AdBanner { width: parent.width; app: page.app; placement: "viewer_top"; size: 1 }
            AdBanner { width: parent.width; app: page.app; placement: "viewer_middle"; size: 0 }
            ViewerHistorySection { width: parent.width; pageState: page.pageState }
            AdBanner { width: parent.width; app: page.app; placement: "viewer_bottom"; size: 0 }
        }
    }

    // --- with sessions: one pane per tab, only the selected one shown ---
    Item {
        id: paneArea
        objectName: "viewerPanes"
        visible: page.hasSessions
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        Repeater {
            model: page.pageState.sessions
            delegate: Loader {
                id: paneLoader
                required property int index
                required property string sessionId
                required property string code
                required property string password
                required property bool silentReconnect
                required property string resumeToken
                objectName: "paneLoader_" + sessionId
                anchors.fill: parent
                visible: index === page.pageState.selectedIndex
                Component.onCompleted: setSource(Qt.resolvedUrl("../Viewer/ViewerSessionPane.qml"), {
                    app: page.app,
                    sessionId: sessionId,
                    code: code,
                    password: password,
                    silentReconnect: silentReconnect,
                    resumeToken: resumeToken,
                    settings: page.pageState.settingsFor(sessionId)
                })
                // Every stored change is a new record: the pane compares instances.
                Binding {
                    target: paneLoader.item
                    when: paneLoader.status === Loader.Ready
                    property: "settings"
                    value: { page.pageState.settingsRevision; return page.pageState.settingsFor(paneLoader.sessionId) }
                }
                Connections {
                    target: paneLoader.item
                    ignoreUnknownSignals: true
                    // Deferred: the pane that asks is destroyed by the removal.
                    function onCloseRequested() { Qt.callLater(page.pageState.removeSession, paneLoader.sessionId) }
                }
                onVisibleChanged: if (visible && item) item.forceActiveFocus()
                onLoaded: if (visible) item.forceActiveFocus()
            }
        }
    }

    function paneStateOf(id) {
        for (let i = 0; i < paneArea.children.length; ++i) {
            const loader = paneArea.children[i]
            if (loader.sessionId === id && loader.item)
                return loader.item.paneState || null
        }
        return null
    }
    function detach(id) {
        pageState.detachSession(id, paneStateOf(id))
    }

    ViewerConnectionDialog { pageState: page.pageState }
    ViewerPageHelpDialog { pageState: page.pageState }
    ViewerSessionSettingsDialog {
        id: settingsDialog
        pageState: page.pageState
        sessionId: page.pageState.settingsDialogSessionId
        Connections {
            target: page.pageState
            function onSettingsDialogChanged() {
                if (page.pageState.settingsDialogSessionId !== "")
                    settingsDialog.open()
                else
                    settingsDialog.close()
            }
        }
    }
}
