import QtQuick

// The general outline button; no separate disabled look.
Item {
    id: button
    property string text
    signal tapped()
    height: (Window.window ? Window.window.height : 720) * 0.05
    Rectangle { anchors.fill: parent; radius: 12; color: "transparent"; border.width: 2; border.color: "#CD5D37" }
    Text { anchors.centerIn: parent; text: button.text; color: "#CD5D37"; font.pointSize: 15 }
    MouseArea { anchors.fill: parent; onClicked: button.tapped() }
}
