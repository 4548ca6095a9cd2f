import QtQuick
import QtQuick.Window
import Tessel

// One alert of the app in a window of its own, application-modal, in the
// kit's alert box: the title, the message (plain text) and the buttons in
// order, a destructive one drawn as "danger". Return and Escape press only
// the button that answers them; Tab moves between the buttons and Space
// presses the one in focus. answered gives the button's index, or -1 when
// the window closed without one.
Window {
    id: win
    property string alertTitle
    property string message
    // [{title, key: "return" | "escape" | "", destructive}]
    property var buttons: []
    property bool done: false
    signal answered(int response)

    function answer(response) {
        if (done)
            return
        done = true
        answered(response)
    }
    function pressKey(key) {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].key === key) {
                answer(i)
                return true
            }
        }
        return false
    }

    title: alertTitle
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: root.color
    width: box.width
    height: box.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    onClosing: answer(-1)

    // The desktop's scheme picks the palette.
    TesselRoot {
        id: root
        fillsWindow: false
        TesselAlertBox {
            id: box
            objectName: "alertBox"
            title: win.alertTitle
            message: win.message
            messageFormat: Text.PlainText
            focus: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    event.accepted = win.pressKey("return")
                else if (event.key === Qt.Key_Escape)
                    event.accepted = win.pressKey("escape")
            }
            buttons: Repeater {
                model: win.buttons
                TesselButton {
                    required property var modelData
                    required property int index
                    objectName: "alertButton" + index
                    text: modelData.title
                    kind: modelData.destructive ? "danger" : "plain"
                    focusPolicy: Qt.StrongFocus
                    onClicked: win.answer(index)
                }
            }
        }
    }
}
