import QtQuick
import QtQuick.Controls
import "../../../../Shared/Widgets"

// The landing page of the remote section: share this computer, or connect to
// another one; the account card for visitors; two ad places.
Flickable {
    id: page
    objectName: "remotePage"
    required property QtObject app
    signal hostRequested()
    signal viewerRequested()
    signal loginRequested()
    signal registerRequested()

    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property real sideMargin: Math.max(16, windowWidth * 0.04)
    readonly property real contentWidth: Math.min(880, width - 2 * sideMargin)
    readonly property bool wide: contentWidth >= 640
    contentHeight: column.implicitHeight + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    property real entrance: 0
    NumberAnimation on entrance { from: 0; to: 1; duration: 1200 }
    function phase(from, to) { return Math.max(0, Math.min(1, (entrance - from) / (to - from))) }

    Column {
        id: column
        x: (page.width - width) / 2
        y: 20
        width: page.contentWidth
        spacing: 16

        Flow {
            width: parent.width
            spacing: page.windowWidth * 0.025
            RoleCard {
                objectName: "hostCard"
                width: page.wide ? (column.width - page.windowWidth * 0.025) / 2 : column.width
                progress: 1 - Math.pow(1 - page.phase(0, 0.65), 3)
                glyph: "\u25A3"
                title: "Bu Cihazı Paylaşın"
                description: "Ekranınızı güvenli şekilde paylaşın ve bağlantı kodunu karşı tarafla iletin."
                buttonText: "Paylaşımı Başlat"
                onActivated: page.hostRequested()
            }
            AdBanner { visible: !page.wide && implicitHeight > 0; width: column.width; app: page.app; placement: "remote_between" }
            RoleCard {
                objectName: "viewerCard"
                width: page.wide ? (column.width - page.windowWidth * 0.025) / 2 : column.width
                progress: 1 - Math.pow(1 - page.phase(0.2, 0.9), 3)
                glyph: "\u21C4"
                title: "Uzak Cihaza Bağlanın"
                description: "Diğer cihazdaki ekranı görüntüleyin ve gerektiğinde kontrol edin."
                buttonText: "Bağlantıya Katıl"
                onActivated: page.viewerRequested()
            }
        }

        Rectangle {
            id: accountCard
            objectName: "accountCard"
            visible: !page.app.loggedIn
            width: parent.width
            height: accountColumn.implicitHeight + 40
            radius: 20
            color: "#121827"
            border.color: Qt.rgba(1, 1, 1, 0.06)
            Column {
                id: accountColumn
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 10
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u263A"; font.pixelSize: 28; color: "white" }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Hesabınız var mı?"; color: "white"; font.pointSize: 13; font.bold: true }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Kurumsal hesabınızla oturum açın veya yeni hesap oluşturarak devam edin."
                    color: "#9CA3AF"
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    ZunoButton { objectName: "loginButton"; width: 180; text: "Oturum Aç"; icon: "\u21AA"; onTapped: page.loginRequested() }
                    ZunoOutlineButton { objectName: "registerButton"; width: 180; text: "Hesap Oluştur"; onTapped: page.registerRequested() }
                }
            }
        }

        AdBanner { visible: page.wide && implicitHeight > 0; width: column.width; app: page.app; placement: "remote_between" }
        AdBanner { width: column.width; app: page.app; placement: "remote_footer" }
    }
}
