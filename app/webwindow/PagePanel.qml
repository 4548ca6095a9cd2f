import QtQuick
import QtQuick.Window

// A page's own alert, confirm or prompt in a window of its own (its face:
// PagePanelContent); the controller makes it modal to the page's window.
// answered gives the button's index, -1 when the window closed without
// one; text is the field's.
Window {
    id: win
    property string kind: "alert"
    property string alertTitle
    property alias text: content.text
    readonly property var buttons: content.buttons
    property bool done: false
    signal answered(int response)

    function answer(response) {
        if (done)
            return
        done = true
        answered(response)
    }

    title: alertTitle
    flags: Qt.Dialog
    color: content.color
    width: content.width
    height: content.height
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    onClosing: answer(-1)

    PagePanelContent {
        id: content
        kind: win.kind
        message: win.alertTitle
        onPressed: (index) => win.answer(index)
    }
}
