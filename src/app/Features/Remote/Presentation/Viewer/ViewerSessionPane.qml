import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Window
import Zuno.WebRtc
import Zuno.Viewer
import "../../../../Shared/Widgets"

// One viewer session: the approval waiting screen, the silent reconnect card,
// the ended screen, or the remote screen with its input surface and transfer
// banner. The session itself lives in the controller, which goes away with the
// pane. A focus scope: focusing the pane focuses its video area.
FocusScope {
    id: pane
    objectName: "viewerSessionPane"

    property QtObject app: null
    property string sessionId: ""
    property string code: ""
    property string password: ""
    property bool silentReconnect: false
    property string resumeToken: ""
    // A QVariant holding the session's settings record; undefined: the defaults.
    property var settings: undefined

    signal closeRequested()

    property QtObject _state: null
    readonly property QtObject paneState: _state

    readonly property bool _ended: _state !== null && _state.ended
    readonly property bool _waiting: _state === null || (!_ended && _state.waitingBeforeStream)
    readonly property bool _showVideo: _state !== null && !_ended && !_waiting
    readonly property string _status: _state ? _state.statusText : "Baglaniyor..."

    property bool _completed: false
    function _create() {
        if (_state || !app || !_completed)
            return
        // Made once every input is set, so that the controller sees them all.
        _state = app.createController("viewerPane", pane, {
            id: sessionId, code: code, password: password,
            silentReconnect: silentReconnect, resumeToken: resumeToken, settings: settings
        })
        if (_state)
            _state.start()
    }
    Component.onCompleted: { _completed = true; _create() }
    onAppChanged: _create()
    Component.onDestruction: if (_state) _state.dispose()
    onSettingsChanged: if (_state) _state.setSettingsValue(settings)

    Connections {
        target: pane._state
        function onCloseRequested() { pane.closeRequested() }
        function onFilePickRequested() { fileDialog.open() }
    }
    FileDialog {
        id: fileDialog
        objectName: "filePicker"
        // The window the pane is in now (a pane made before it is shown has none yet).
        parentWindow: pane.Window.window
        title: "Dosya Gonder"
        onAccepted: if (pane._state) pane._state.answerFilePick(selectedFile)
        onRejected: if (pane._state) pane._state.answerFilePick("")
    }

    Rectangle { anchors.fill: parent; color: "#050505" }

    // --- the remote screen -------------------------------------------------
    Item {
        id: videoArea
        objectName: "videoArea"
        anchors.fill: parent
        visible: pane._showVideo
        Rectangle { anchors.fill: parent; color: "black" }
        VideoView {
            id: video
            objectName: "videoView"
            anchors.fill: parent
            track: pane._state ? pane._state.remoteVideoTrack : null
            fit: pane._state && !pane._state.fitContain ? VideoView.Cover : VideoView.Contain
        }
        ViewerVideoInputItem {
            id: input
            objectName: "videoInput"
            anchors.fill: parent
            focus: true
            enabled: videoArea.visible
            paneState: pane._state
            videoWidth: video.videoWidth
            videoHeight: video.videoHeight
            showLocalCursor: pane._state ? pane._state.showRemoteCursor : true
            onVisibleChanged: if (visible && enabled) forceActiveFocus()
            onEnabledChanged: if (visible && enabled) forceActiveFocus()
        }

        // Transfer banner over the bottom edge.
        Rectangle {
            id: banner
            objectName: "transferBanner"
            readonly property string text: pane._state ? pane._state.bannerText : ""
            readonly property real progress: pane._state ? pane._state.bannerProgress : -1
            readonly property bool isError: pane._state ? pane._state.bannerError : false
            visible: text !== ""
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.bottomMargin: 12
            height: Math.max(48, bannerText.implicitHeight + 24)
            radius: 14
            color: "#E6121827"
            border.width: 1
            border.color: banner.isError ? "#EF4444" : "#22C55E"
            Rectangle {
                width: 4; radius: 2
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom; margins: 8 }
                color: banner.isError ? "#EF4444" : "#22C55E"
            }
            Item {
                id: ring
                width: 24; height: 24
                anchors.left: parent.left
                anchors.leftMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    anchors.fill: parent
                    running: banner.visible && banner.progress < 0
                    visible: running
                }
                Canvas {
                    id: progressRing
                    anchors.fill: parent
                    visible: banner.progress >= 0
                    property real value: Math.max(0, Math.min(1, banner.progress))
                    onValueChanged: requestPaint()
                    onVisibleChanged: requestPaint()
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 3
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.15)
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 2, 0, 2 * Math.PI)
                        ctx.stroke()
                        ctx.strokeStyle = banner.isError ? "#EF4444" : "#22C55E"
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value)
                        ctx.stroke()
                    }
                }
            }
            Text {
                id: bannerText
                objectName: "transferBannerText"
                anchors.left: ring.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: banner.text
                color: "white"
                font.pointSize: 11
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    // --- approval waiting ----------------------------------------------------
    Item {
        id: approvalScreen
        objectName: "approvalScreen"
        anchors.fill: parent
        visible: pane._waiting && !pane.silentReconnect
        Rectangle { anchors.fill: parent; color: "#050505" }
        NumberAnimation on opacity { running: approvalScreen.visible; from: 0; to: 1; duration: 500 }

        Column {
            anchors.centerIn: parent
            spacing: 22
            Item {
                id: logoBox
                anchors.horizontalCenter: parent.horizontalCenter
                width: 86; height: 86
                property real pulse: 0 // 0..1..0, 1.8 s each way
                SequentialAnimation on pulse {
                    running: approvalScreen.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 0; to: 1; duration: 1800; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 1; to: 0; duration: 1800; easing.type: Easing.InOutSine }
                }
                // Glow behind the logo.
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width + 22; height: width
                    radius: width * 0.3
                    color: "#F9443A"
                    opacity: 0.2 + 0.3 * logoBox.pulse
                    scale: 0.96 + 0.09 * logoBox.pulse
                }
                // The product mark: a rounded accent square with the letter Z.
                Rectangle {
                    objectName: "approvalLogo"
                    anchors.centerIn: parent
                    width: 86; height: 86
                    radius: 20
                    scale: 0.96 + 0.09 * logoBox.pulse
                    rotation: (logoBox.pulse * 2 - 1) * 2.5 // ±0.0436 rad
                    antialiasing: true
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#FA5F31" }
                        GradientStop { position: 1; color: "#F9443A" }
                    }
                    Text { anchors.centerIn: parent; text: "Z"; color: "white"; font.pixelSize: 50; font.bold: true }
                }
            }
            Text {
                objectName: "approvalStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(pane.width - 48, 420)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: pane._status
                color: "white"
                font.pointSize: 14
            }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28; height: 28
                running: approvalScreen.visible
            }
        }
    }

    // --- silent reconnect ------------------------------------------------------
    Item {
        id: silentScreen
        objectName: "silentReconnectScreen"
        anchors.fill: parent
        visible: pane._waiting && pane.silentReconnect
        Rectangle { anchors.fill: parent; color: "#050505" }
        Rectangle {
            id: silentCard
            width: Math.min(380, pane.width - 48)
            height: silentRow.implicitHeight + 36
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2 + slide
            radius: 18
            color: "#121827"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
            property real slide: 0
            ParallelAnimation {
                running: silentScreen.visible
                NumberAnimation { target: silentCard; property: "opacity"; from: 0; to: 1; duration: 540; easing.type: Easing.OutCubic }
                NumberAnimation { target: silentCard; property: "slide"; from: 18; to: 0; duration: 540; easing.type: Easing.OutCubic }
            }
            Row {
                id: silentRow
                anchors.centerIn: parent
                width: parent.width - 36
                spacing: 14
                BusyIndicator { width: 22; height: 22; running: silentScreen.visible; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "silentStatus"
                    width: parent.width - 36
                    anchors.verticalCenter: parent.verticalCenter
                    text: pane._status !== "" ? pane._status : "Mevcut oturum geri aliniyor..."
                    color: "white"
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // --- ended ----------------------------------------------------------------
    Item {
        id: endedScreen
        objectName: "endedScreen"
        anchors.fill: parent
        visible: pane._ended
        Rectangle { anchors.fill: parent; color: "#050505" }
        Column {
            anchors.centerIn: parent
            spacing: 18
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 56; radius: 28
                color: "transparent"
                border.width: 3
                border.color: "#EF4444"
                Text { anchors.centerIn: parent; text: "!"; color: "#EF4444"; font.pixelSize: 30; font.bold: true }
            }
            Text {
                objectName: "endedStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(pane.width - 48, 480)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: pane._status
                color: "white"
                font.pointSize: 14
            }
            ZunoOutlineButton {
                objectName: "closeTabButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 160
                height: 44
                text: "Sekmeyi Kapat"
                onTapped: if (pane._state) pane._state.requestClose(); else pane.closeRequested()
            }
        }
    }
}
