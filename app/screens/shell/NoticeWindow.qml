import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Panel

// The notice card's window: frameless, on top, never taking the focus; as
// large as the card.
Window {
    id: window
    property QtObject appModel
    property string title
    property string message
    property string footnote
    property string actionTitle
    signal triggered()
    color: "transparent"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    width: card.implicitWidth
    height: card.implicitHeight

    TesselRoot {
        fillsWindow: false
        color: "transparent"
        NotificationCard {
            id: card
            objectName: "content"
            radius: 13
            title: window.title
            message: window.message
            footnote: window.footnote
            actionTitle: window.actionTitle
            onTriggered: window.triggered()
        }
    }
}
