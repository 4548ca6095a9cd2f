import QtQuick
import QtQuick.Window

// One alert of the app in a window of its own, application-modal (the
// alert's face: AlertContent). answered gives the button's index, or -1
// when the window closed without one.
Window {
    id: win
    property string alertTitle
    property string message
    property var buttons: []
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
    modality: Qt.ApplicationModal
    color: content.color
    width: content.width
    height: content.height
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    onClosing: answer(-1)

    AlertContent {
        id: content
        alertTitle: win.alertTitle
        message: win.message
        buttons: win.buttons
        onPressed: (index) => win.answer(index)
    }
}
