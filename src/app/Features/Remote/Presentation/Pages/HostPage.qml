import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import "../../../../Shared/Widgets"
import "../Host"

// "Ekran Paylasimi": credentials, actions, status, transfer banner. The session
// itself lives in the page's controller, which goes away with the page.
Item {
    id: page
    objectName: "hostPage"
    required property QtObject app
    readonly property QtObject hostState: app.createController("host", page)
    property bool showPassword: true
    property int stopConfirmId: -1

    function formatCode(code) {
        var digits = code.replace(/\D/g, "")
        return digits.length === 7 && digits === code ? digits[0] + " " + digits.substr(1, 3) + " " + digits.substr(4, 3) : code
    }
    function copy(label, value) {
        app.copyText(value)
        app.toast.showFromQml(label + " panoya kopyalandi!", 3)
    }

    Connections {
        target: page.app.toast
        function onConfirmAnswered(id, answer) {
            if (id === page.stopConfirmId && answer === 1)
                page.hostState.stop()
        }
    }
    Connections {
        target: page.hostState
        function onFilePickRequested() { fileDialog.open() }
        function onFolderPickRequested() { folderDialog.open() }
    }
    FileDialog {
        id: fileDialog
        onAccepted: page.hostState.answerFilePick(selectedFile.toString()) // the controller decodes the URL
        onRejected: page.hostState.answerFilePick("")
    }
    // Where an accepted incoming file is saved; cancelling keeps the default folder.
    FolderDialog {
        id: folderDialog
        onAccepted: page.hostState.answerFolderPick(selectedFolder.toString())
        onRejected: page.hostState.answerFolderPick("")
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        Column {
            id: column
            width: Math.min(700, page.width - 32)
            x: (page.width - width) / 2
            y: 16
            spacing: 14
            opacity: 0
            NumberAnimation on opacity { to: 1; duration: 600 }

            Row {
                width: parent.width
                ToolButton { text: "\u2190"; onClicked: page.StackView.view.pop() }
                Text { text: "Ekran Paylasimi"; color: "white"; font.pointSize: 16; font.bold: true; anchors.verticalCenter: parent.verticalCenter; width: parent.width - 96 }
                ToolButton { text: "?"; ToolTip.visible: hovered; ToolTip.text: "Yardim"; onClicked: helpDialog.open() }
            }
            AdBanner { width: parent.width; app: page.app; placement: "host_top"; size: 1 }

            Rectangle {
                objectName: "credentialsCard"
                width: parent.width
                height: credentials.implicitHeight + 32
                radius: 18
                color: "#121827"
                border.width: page.hostState.hasSession ? 1.5 : 0
                border.color: "#EF4444"
                Column {
                    id: credentials
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12
                    Row {
                        width: parent.width
                        Column {
                            width: parent.width - 48
                            Text { text: "Baglanti Bilgileri"; color: "white"; font.bold: true; font.pointSize: 13 }
                            Text { text: "Kod ve sifreyi karsi tarafa verin"; color: "#9CA3AF" }
                        }
                        ToolButton {
                            visible: page.hostState.hasSession
                            text: "\u21BB"
                            ToolTip.visible: hovered; ToolTip.text: "Kod ve Sifre Yenile"
                            onClicked: page.hostState.refreshCredentials()
                        }
                    }
                    Row {
                        visible: page.hostState.hasSession
                        width: parent.width
                        spacing: 12
                        CredentialTile {
                            objectName: "codeTile"
                            width: (parent.width - 12) / 2
                            label: "Oturum Kodu"
                            value: page.formatCode(page.hostState.code)
                            onTapped: page.copy("Oturum Kodu", page.hostState.code)
                        }
                        CredentialTile {
                            objectName: "passwordTile"
                            width: (parent.width - 12) / 2
                            label: "Sifre"
                            value: page.showPassword ? page.hostState.password : "****"
                            eye: true
                            onTapped: page.copy("Sifre", page.hostState.password)
                            onEyeTapped: page.showPassword = !page.showPassword
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: actions.implicitHeight + 32
                radius: 18
                color: "#121827"
                Column {
                    id: actions
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 10
                    ZunoButton {
                        objectName: "mainButton"
                        width: parent.width
                        text: !page.hostState.hasSession && !page.hostState.sharing ? "Paylasimi Baslat" : "Paylasimi Durdur"
                        onTapped: {
                            if (!page.hostState.hasSession && !page.hostState.sharing)
                                page.hostState.createSession()
                            else
                                page.stopConfirmId = page.app.toast.confirmFromQml("Paylasimi Durdur",
                                    "Ekran paylasimini durdurmak istediginizden emin misiniz?", "\u23F9", "Evet, Durdur", true)
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 10
                        readonly property real tileWidth: width >= 580 ? (width - 10) / 2 : width
                        ActionTile {
                            visible: page.hostState.sharing; width: parent.tileWidth
                            text: page.hostState.fileBusy ? "Gonderiliyor..." : "Dosya Gonder"
                            enabled: !page.hostState.fileBusy
                            onTapped: page.hostState.pickAndSendFileToViewer()
                        }
                        ActionTile {
                            visible: page.hostState.sharing; width: parent.tileWidth
                            text: "Dosya Kopyala"; enabled: !page.hostState.fileBusy
                            onTapped: page.hostState.copyFileForRemotePaste()
                        }
                        ActionTile {
                            visible: page.hostState.sharing; width: parent.tileWidth
                            text: "Yapistir ve Istek Gonder"; enabled: !page.hostState.fileBusy
                            onTapped: page.hostState.requestPasteFromPeer()
                        }
                        ActionTile {
                            objectName: "recordTile"
                            visible: page.hostState.hasSession; width: parent.tileWidth
                            text: page.hostState.recording ? "Kaydi Durdur"
                                : page.hostState.recordRequestPending ? "Kayit Onayi Bekleniyor..."
                                : page.hostState.sharing && page.hostState.connected ? "Kaydi Baslat" : "Baglanti Yok"
                            enabled: !page.hostState.recordRequestPending
                                && (page.hostState.recording || (page.hostState.sharing && page.hostState.connected))
                            onTapped: page.hostState.toggleRecording()
                        }
                    }
                }
            }

            Rectangle {
                objectName: "statusCard"
                width: parent.width
                height: 56
                radius: 14
                readonly property string text: page.hostState.status
                readonly property color accent: text.indexOf("kuruldu") >= 0 || text.indexOf("paylasiliyor") >= 0 ? "#1DB954"
                    : (text.indexOf("basari") >= 0 || text.indexOf("Basari") >= 0 ? "#EF4444" : "#9CA3AF")
                color: Qt.rgba(accent.r, accent.g, accent.b, 0.12)
                Text { anchors.fill: parent; anchors.margins: 16; verticalAlignment: Text.AlignVCenter; text: parent.text; color: "white"; elide: Text.ElideRight }
            }
            AdBanner { width: parent.width; app: page.app; placement: "host_bottom" }
        }
    }

    Rectangle {
        objectName: "transferBanner"
        visible: page.hostState.bannerText !== ""
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        height: 52
        radius: 12
        color: page.hostState.bannerIsError ? "#3B1212" : "#0F2A1A"
        Row {
            anchors.fill: parent; anchors.margins: 12; spacing: 10
            BusyIndicator { width: 24; height: 24; running: parent.visible }
            Text { width: parent.width - 40; text: page.hostState.bannerText; color: "white"; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight }
        }
    }

    HostConnectionRequestDialog {
        objectName: "connectionRequestDialog"
        visible: page.hostState.approvalDialogOpen
        onDecided: function (approved) {
            page.hostState.decideConnection(approved, approved ? "" : "Host baglanti istegini reddetti.")
        }
    }

    ScreenPickerDialog { picker: page.hostState.screenPicker }

    Dialog {
        id: helpDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Host sayfasi yardimi"
        standardButtons: Dialog.Ok
        Text {
            color: "white"
            text: "Bu sayfada kendi ekraninizi paylasirsiniz.\n\n- Baslat ile oturum olusturulur.\n- Baglanti onaylandiginda ekran paylasimi baslar.\n- Kaydi Baslat sadece bagli viewer oldugunda aktif olur.\n- Durdur ile paylasim ve aktif kayit sonlanir."
        }
    }
}
