import QtQuick

// An ad place: nothing for logged-in users, an empty box until the ads are
// loaded, then the banner image (with its link) or nothing.
Item {
    id: banner
    required property QtObject app
    required property string placement
    property int size: 0 // 0 banner, 1 leaderboard, 2 rectangle
    readonly property var info: {
        // Re-read whenever the ads or the login change.
        app.ads.revision; app.ads.loaded; app.loggedIn
        return app.ads.bannerFor(placement, size)
    }
    objectName: "ad_" + placement
    implicitHeight: info.mode === "none" || (info.mode === "banner" && image.status === Image.Error) ? 0 : info.height + 16
    visible: implicitHeight > 0

    Rectangle {
        anchors { fill: parent; leftMargin: 4; rightMargin: 4; topMargin: 8; bottomMargin: 8 }
        radius: 12
        color: "transparent"
        clip: true
        Image {
            id: image
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            source: banner.info.mode === "banner" ? banner.info.imageUrl : ""
        }
        MouseArea {
            anchors.fill: parent
            enabled: banner.info.mode === "banner" && banner.info.linkUrl !== ""
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: banner.app.ads.openLink(banner.info.linkUrl)
        }
    }
}
