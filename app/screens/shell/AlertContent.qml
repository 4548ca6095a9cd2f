import QtQuick
import Tessel

// One alert's face in the kit's alert box, in the desktop's scheme: the
// title, the message (plain text) and the buttons in order, a destructive
// one drawn as "danger". Return and Escape press only the button that
// answers them; Tab moves between the buttons and Space presses the one in
// focus. pressed gives the button's index.
TesselRoot {
    id: root
    property string alertTitle
    property string message
    // [{title, key: "return" | "escape" | "", destructive}]
    property var buttons: []
    signal pressed(int index)

    function pressKey(key) {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].key === key) {
                pressed(i)
                return true
            }
        }
        return false
    }

    fillsWindow: false
    TesselAlertBox {
        id: box
        objectName: "alertBox"
        title: root.alertTitle
        message: root.message
        messageFormat: Text.PlainText
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                event.accepted = root.pressKey("return")
            else if (event.key === Qt.Key_Escape)
                event.accepted = root.pressKey("escape")
        }
        buttons: Repeater {
            model: root.buttons
            TesselButton {
                required property var modelData
                required property int index
                objectName: "alertButton" + index
                text: modelData.title
                kind: modelData.destructive ? "danger" : "plain"
                focusPolicy: Qt.StrongFocus
                onClicked: root.pressed(index)
            }
        }
    }
}
