import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Request

// The request panel: a tool window above the others showing one waiting
// item; Escape and its close button close it.
Window {
    id: window
    property QtObject appModel
    property string itemID
    signal answered(string itemID, string answer, string path, string text)
    signal closeAsked()
    title: Strings.Request.windowTitle
    color: root.color
    flags: Qt.Tool | Qt.WindowStaysOnTopHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: window.close()
    }

    TesselRoot {
        id: root
        fillsWindow: true
        RequestView {
            objectName: "content"
            anchors.fill: parent
            model: window.appModel
            itemID: window.itemID
            onAnswered: (item, answer, path, text) => window.answered(item, answer, path, text)
            onCloseAsked: window.closeAsked()
        }
    }
}
