import QtQuick
import QtQuick.Controls

// Draws the toasts of a window in their corner, newest on top.
Item {
    id: overlay
    required property QtObject toast
    z: 1000

    Repeater {
        model: overlay.toast
        delegate: ToastCard {
            required property int toastId
            required property string message
            required property string label
            required property string accent
            required property int placement
            required property bool leaving
            required property int index
            z: index
            cardId: toastId
            text: message
            typeLabel: label
            accentColor: accent
            atBottom: placement === 1
            isLeaving: leaving
            onCloseRequested: overlay.toast.dismiss(toastId)
        }
    }
}
