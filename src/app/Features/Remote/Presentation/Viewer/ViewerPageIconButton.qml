import QtQuick
import QtQuick.Controls

// A small glyph button with a tooltip (shown after 130 ms, for 1.6 s).
Item {
    id: button
    property string glyph
    property string tip
    property color color: "#D1D5DB"
    property real glyphSize: 14
    signal clicked()

    implicitWidth: 24
    implicitHeight: 24
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.containsMouse ? "#33FFFFFF" : "transparent"
    }
    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: button.enabled ? button.color : "#6B7280"
        font.pixelSize: button.glyphSize
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    ToolTip.visible: area.containsMouse && tip !== ""
    ToolTip.delay: 130
    ToolTip.timeout: 1600
    ToolTip.text: tip
}
