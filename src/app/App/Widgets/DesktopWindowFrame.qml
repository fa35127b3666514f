import QtQuick
import QtQuick.Controls

// The main window's own frame: caption with drag area and window buttons, the
// content, and the footer with the legal links and the version.
Item {
    id: frame
    required property QtObject frameState
    required property QtObject app
    property bool dark: true
    default property alias content: contentArea.data

    Rectangle {
        id: caption
        objectName: "caption"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 32
        gradient: Gradient {
            GradientStop { position: 0; color: "#C93434" }
            GradientStop { position: 0.45; color: "#9E2121" }
            GradientStop { position: 1; color: "#6F1717" }
        }
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: Qt.rgba(1, 1, 1, 0.15) }

        MouseArea {
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: buttons.left }
            property bool dragging: false
            onPressed: dragging = false
            onPositionChanged: if (!dragging) { dragging = true; frame.frameState.startDragging() }
            onDoubleClicked: frame.frameState.toggleMaximize()
        }
        Row {
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 10
            Rectangle {
                width: 22; height: 22; radius: 6; color: "white"
                anchors.verticalCenter: parent.verticalCenter
                Text { anchors.centerIn: parent; text: "Z"; color: "#C93434"; font.bold: true; font.pixelSize: 14 }
            }
            Text {
                text: "Zuno Desktop"
                color: Qt.rgba(1, 1, 1, 0.96)
                font.pointSize: 14 * 0.75
                font.weight: Font.DemiBold
                font.letterSpacing: 0.2
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            id: buttons
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            CaptionButton { objectName: "minimizeButton"; glyph: "\u2013"; onClicked: frame.frameState.minimize() }
            CaptionButton {
                objectName: "maximizeButton"
                glyph: frame.frameState.maximized ? "\u2750" : "\u25A1"
                onClicked: frame.frameState.toggleMaximize()
            }
            CaptionButton { objectName: "closeButton"; glyph: "\u2715"; danger: true; onClicked: frame.frameState.close() }
        }
    }

    Item {
        id: contentArea
        anchors { left: parent.left; right: parent.right; top: caption.bottom; bottom: footer.visible ? footer.top : parent.bottom }
        clip: true
    }

    Rectangle {
        id: footer
        objectName: "footer"
        visible: frame.app.footerVisible
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: footerRow.implicitHeight + 16
        color: frame.dark ? "#0E1628" : "#F2F6FC"
        Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: frame.dark ? Qt.rgba(1, 1, 1, 0.08) : "#E5EAF2" }
        Item {
            id: footerRow
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 1020)
            implicitHeight: Math.max(links.implicitHeight, version.implicitHeight)
            Flow {
                id: links
                width: parent.width - version.width - 16
                spacing: 14
                Repeater {
                    model: ["privacy", "terms", "support"]
                    delegate: Text {
                        required property string modelData
                        objectName: "legalLink_" + modelData
                        text: frame.frameState.legal[modelData] ? frame.frameState.legal[modelData].label : ""
                        font.pointSize: 12 * 0.75
                        font.weight: Font.DemiBold
                        font.underline: true
                        color: frame.dark ? "#D6E3FF" : "#334155"
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: legalModal.openFor(modelData) }
                    }
                }
            }
            Text {
                id: version
                objectName: "versionText"
                anchors.right: parent.right
                text: frame.frameState.versionText
                font.pointSize: 12 * 0.75
                font.weight: Font.DemiBold
                color: frame.dark ? "#AAB7CE" : "#64748B"
            }
        }
    }

    LegalModal {
        id: legalModal
        frameState: frame.frameState
        dark: frame.dark
    }
}
