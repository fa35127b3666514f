import QtQuick
import QtQuick.Controls

// One session tab: the grouped code and the five actions of that session.
Rectangle {
    id: tab
    required property int index
    required property string sessionId
    required property string formattedCode
    property bool selected: false
    signal selectRequested()
    signal sendFileRequested()
    signal recordRequested()
    signal detachRequested()
    signal closeRequested()
    signal settingsRequested()

    objectName: "viewerTab_" + index
    height: 34
    width: Math.max(160, Math.min(220, codeText.implicitWidth + actions.width + 24))
    radius: 8
    color: selected ? "#1F2937" : (tapArea.containsMouse ? "#161E2B" : "#0F1520")
    border.width: selected ? 1 : 0
    border.color: "#F9443A"

    MouseArea {
        id: tapArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tab.selectRequested()
    }
    Text {
        id: codeText
        objectName: "tabCode"
        anchors { left: parent.left; leftMargin: 10; right: actions.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
        text: tab.formattedCode
        color: tab.selected ? "white" : "#9CA3AF"
        font.pixelSize: 13
        font.bold: tab.selected
        elide: Text.ElideRight
    }
    Row {
        id: actions
        anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
        spacing: 0
        ViewerPageIconButton { objectName: "tabSendFile"; width: 20; glyph: "\u21EA"; tip: "Dosya Gonder"; onClicked: tab.sendFileRequested() }
        ViewerPageIconButton { objectName: "tabRecord"; width: 20; glyph: "\u25CF"; color: "#F87171"; glyphSize: 11; tip: "Kaydi Baslat / Durdur"; onClicked: tab.recordRequested() }
        ViewerPageIconButton { objectName: "tabDetach"; width: 20; glyph: "\u2750"; tip: "Ayri Pencereye Tas"; onClicked: tab.detachRequested() }
        ViewerPageIconButton { objectName: "tabClose"; width: 20; glyph: "\u2715"; glyphSize: 12; tip: "Sekmeyi Kapat"; onClicked: tab.closeRequested() }
        ViewerPageIconButton { objectName: "tabSettings"; width: 20; glyph: "\u2699"; tip: "Ayarlar"; onClicked: tab.settingsRequested() }
    }
}
