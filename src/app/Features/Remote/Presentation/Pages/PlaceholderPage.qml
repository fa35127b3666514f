import QtQuick
import QtQuick.Controls

// Stand-in for a screen whose controller is still being wired: a title and a way back.
Item {
    id: page
    property string title
    Column {
        anchors.centerIn: parent
        spacing: 16
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: page.title; color: "white"; font.pointSize: 18; font.bold: true }
        Button { anchors.horizontalCenter: parent.horizontalCenter; text: "Geri"; onClicked: page.StackView.view.pop() }
    }
}
