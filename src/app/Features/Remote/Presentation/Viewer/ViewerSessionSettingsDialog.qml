import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// "Baglanti Ayarlari (code)": every control stores a new settings record for
// the session at once; the open pane picks it up and tells the host.
Dialog {
    id: dialog
    required property QtObject pageState
    property string sessionId: ""
    // Re-read on every stored change, so each control shows the new record.
    readonly property var view: {
        dialog.pageState.settingsRevision
        return dialog.sessionId === "" ? ({}) : dialog.pageState.settingsView(dialog.sessionId)
    }

    objectName: "sessionSettingsDialog"
    // The workspace is drawn dark whatever the window's theme.
    Material.theme: Material.Dark
    Material.accent: "#FA5F31"
    Overlay.modal: Rectangle { color: "#99000000" }
    title: view.title !== undefined ? view.title : ""
    modal: true
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 600) - 40)
    height: Math.min(720, (parent ? parent.height : 760) - 40)
    // Drawn here rather than by the style, so the dialog reads the same in every theme.
    background: Rectangle { radius: 16; color: "#111827"; border.width: 1; border.color: "#1F2937" }
    header: Label {
        text: dialog.title
        color: "white"
        font.pixelSize: 17
        font.bold: true
        padding: 20
        bottomPadding: 4
        elide: Text.ElideRight
    }

    function set(key, value) { pageState.updateSetting(sessionId, key, value) }

    component GreyLabel: Text {
        color: "#9CA3AF"
        font.pixelSize: 12
        topPadding: 6
    }
    component SwitchRow: Item {
        id: switchRow
        property string key
        property string title
        property string description
        property bool checked
        signal edited(string key, var value)
        width: parent ? parent.width : 0
        implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight)
        Column {
            id: texts
            anchors { left: parent.left; right: toggle.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            Text { text: switchRow.title; color: "white"; font.bold: true; font.pixelSize: 14; width: parent.width; wrapMode: Text.WordWrap }
            Text { text: switchRow.description; color: "#9CA3AF"; font.pixelSize: 12; width: parent.width; wrapMode: Text.WordWrap }
        }
        Switch {
            id: toggle
            objectName: switchRow.key + "Switch"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            checked: switchRow.checked
            onToggled: switchRow.edited(switchRow.key, checked)
        }
    }
    component SliderRow: Column {
        id: sliderRow
        property string key
        property string label
        property string valueLabel
        property real from
        property real to
        property int divisions
        property real value
        signal edited(string key, var value)
        width: parent ? parent.width : 0
        GreyLabel { objectName: sliderRow.key + "Label"; text: sliderRow.label }
        // Plain positioning: layouts inside popups crash on resize in this Qt.
        Item {
            width: parent.width
            height: slider.implicitHeight
            Slider {
                id: slider
                objectName: sliderRow.key + "Slider"
                anchors { left: parent.left; right: valueText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                from: sliderRow.from
                to: sliderRow.to
                stepSize: (sliderRow.to - sliderRow.from) / sliderRow.divisions
                snapMode: Slider.SnapAlways
                value: sliderRow.value
                onMoved: sliderRow.edited(sliderRow.key, value)
            }
            Text {
                id: valueText
                objectName: sliderRow.key + "Value"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 64
                text: sliderRow.valueLabel
                color: "white"
                font.pixelSize: 13
            }
        }
    }
    component Segment: Row {
        id: segment
        property string key
        property var labels: []
        property int selected: -1
        signal edited(string key, var value)
        objectName: key + "Segment"
        spacing: 4
        Repeater {
            model: segment.labels
            delegate: Button {
                required property int index
                required property string modelData
                objectName: segment.key + "_" + index
                text: modelData
                highlighted: index === segment.selected
                // A segment never becomes empty: the chosen one stays chosen.
                onClicked: if (index !== segment.selected) segment.edited(segment.key, index)
            }
        }
    }

    contentItem: Flickable {
        clip: true
        contentHeight: controls.implicitHeight + 12
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: controls
            width: parent.width - 14
            spacing: 8

            GreyLabel { text: "Profil" }
            Segment { key: "profile"; labels: dialog.view.profileLabels || []; selected: dialog.view.profile !== undefined ? dialog.view.profile : -1; onEdited: (k, v) => dialog.set(k, v) }

            GreyLabel { text: "Kalite / Bant Genisligi" }
            SwitchRow { key: "adaptiveQuality"; title: "Adaptif Kalite"; description: "Baglanti kosullarina gore kaliteyi dinamik ayarla"; checked: !!dialog.view.adaptiveQuality; onEdited: (k, v) => dialog.set(k, v) }
            SliderRow {
                key: "targetFps"; label: dialog.view.targetFpsLabel || ""; valueLabel: dialog.view.targetFpsValue || ""
                from: 15; to: 60; divisions: 9; value: dialog.view.targetFps || 15
                onEdited: (k, v) => dialog.set(k, v)
            }
            SliderRow {
                key: "resolutionScale"; label: dialog.view.resolutionScaleLabel || ""; valueLabel: dialog.view.resolutionScaleValue || ""
                from: 0.4; to: 1.0; divisions: 6; value: dialog.view.resolutionScale || 0.4
                onEdited: (k, v) => dialog.set(k, v)
            }

            GreyLabel { text: "Girdi Kontrolu" }
            SliderRow {
                key: "pointerSpeed"; label: dialog.view.pointerSpeedLabel || ""; valueLabel: dialog.view.pointerSpeedValue || ""
                from: 0.7; to: 1.7; divisions: 10; value: dialog.view.pointerSpeed || 0.7
                onEdited: (k, v) => dialog.set(k, v)
            }
            SliderRow {
                key: "relativePointerSensitivity"; label: dialog.view.relativePointerSensitivityLabel || ""; valueLabel: dialog.view.relativePointerSensitivityValue || ""
                from: 0.2; to: 2.5; divisions: 23; value: dialog.view.relativePointerSensitivity || 0.2
                onEdited: (k, v) => dialog.set(k, v)
            }
            SliderRow {
                key: "scrollSensitivity"; label: dialog.view.scrollSensitivityLabel || ""; valueLabel: dialog.view.scrollSensitivityValue || ""
                from: 0.2; to: 3.0; divisions: 28; value: dialog.view.scrollSensitivity || 0.2
                onEdited: (k, v) => dialog.set(k, v)
            }
            SwitchRow { key: "relativeMouseMode"; title: "Nispi Fare Modu"; description: "Ozellikle oyunlarda daha dogal fare hareketi saglar"; checked: !!dialog.view.relativeMouseMode; onEdited: (k, v) => dialog.set(k, v) }
            SwitchRow { key: "suppressLocalShortcuts"; title: "Yerel Kisayollari Bastir"; description: "Ctrl/Alt/Shift kombinasyonlarini yerelde engelle"; checked: !!dialog.view.suppressLocalShortcuts; onEdited: (k, v) => dialog.set(k, v) }

            GreyLabel { text: "Pano ve Dosya" }
            SwitchRow { key: "autoAcceptFiles"; title: "Dosya Otomatik Kabul"; description: "Boyut limiti uygunsa gelen dosyalari otomatik kabul et"; checked: !!dialog.view.autoAcceptFiles; onEdited: (k, v) => dialog.set(k, v) }
            SliderRow {
                key: "maxFileSizeMb"; label: dialog.view.maxFileSizeMbLabel || ""; valueLabel: dialog.view.maxFileSizeMbValue || ""
                from: 10; to: 1024; divisions: 101; value: dialog.view.maxFileSizeMb || 10
                onEdited: (k, v) => dialog.set(k, v)
            }
            GreyLabel { objectName: "clipboardSyncModeLabel"; text: dialog.view.clipboardSyncModeLabel || "" }
            Segment { key: "clipboardSyncMode"; labels: dialog.view.clipboardLabels || []; selected: dialog.view.clipboardSyncMode !== undefined ? dialog.view.clipboardSyncMode : -1; onEdited: (k, v) => dialog.set(k, v) }

            GreyLabel { text: "Ses ve Oturum" }
            SwitchRow { key: "audioEnabled"; title: "Ses"; description: "Uzak sistem sesini ac/kapat"; checked: !!dialog.view.audioEnabled; onEdited: (k, v) => dialog.set(k, v) }
            GreyLabel { objectName: "audioQualityLabel"; text: dialog.view.audioQualityLabel || "" }
            Segment { key: "audioQuality"; labels: dialog.view.audioLabels || []; selected: dialog.view.audioQuality !== undefined ? dialog.view.audioQuality : -1; onEdited: (k, v) => dialog.set(k, v) }
            SwitchRow { key: "autoReconnect"; title: "Otomatik Yeniden Baglan"; description: "Baglanti koparsa otomatik baglanmayi dene"; checked: !!dialog.view.autoReconnect; onEdited: (k, v) => dialog.set(k, v) }
            SliderRow {
                key: "keepAliveSeconds"; label: dialog.view.keepAliveSecondsLabel || ""; valueLabel: dialog.view.keepAliveSecondsValue || ""
                from: 0; to: 60; divisions: 12; value: dialog.view.keepAliveSeconds || 0
                onEdited: (k, v) => dialog.set(k, v)
            }

            GreyLabel { text: "Imlec ve Gorunum" }
            SwitchRow { key: "showRemoteCursor"; title: "Uzak Imlec Goster"; description: "Viewer tarafinda imleci gor/gizle"; checked: !!dialog.view.showRemoteCursor; onEdited: (k, v) => dialog.set(k, v) }
            SwitchRow { key: "hideHostCursor"; title: "Host Imlecini Gizle"; description: "Host bilgisayardaki sistem imlecini gizle"; checked: !!dialog.view.hideHostCursor; onEdited: (k, v) => dialog.set(k, v) }

            GreyLabel { text: "Ekran Olcekleme" }
            // Index 0 "Sigdir" is fitContain true, 1 "Doldur" false.
            Segment {
                key: "fitContain"; labels: ["Sigdir", "Doldur"]
                selected: dialog.view.fitContain === undefined ? -1 : (dialog.view.fitContain ? 0 : 1)
                onEdited: (k, v) => dialog.set(k, v === 0)
            }
        }
    }
    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "settingsClose"
            text: "Kapat"
            flat: true
            onClicked: dialog.close()
        }
    }
    onClosed: pageState.closeSessionSettings()
}
