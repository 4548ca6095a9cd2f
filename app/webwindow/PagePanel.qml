import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Tessel

// The page's own alert, confirm or prompt in the kit's alert box: the
// page's message (plain text) as the title, a field 260 x 24 under it for
// a prompt, and the buttons in order ("OK", then "Cancel"). Return presses
// the first, Escape the one that answers it. answered gives the button's
// index, -1 when the window closed without one; text is the field's.
Window {
    id: win
    property string alertTitle
    property var buttons: []
    property bool field: false
    property string text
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
    color: root.color
    width: root.width
    height: root.height
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    onClosing: answer(-1)

    TesselRoot {
        id: root
        fillsWindow: false
        TesselAlertBox {
            id: box
            objectName: "alertBox"
            title: win.alertTitle
            messageFormat: Text.PlainText
            focus: !win.field
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    event.accepted = win.pressKey("return")
                else if (event.key === Qt.Key_Escape)
                    event.accepted = win.pressKey("escape")
            }
            extra: [
                Item {
                    visible: win.field
                    Layout.topMargin: 10
                    Layout.preferredWidth: box.width - 44
                    implicitHeight: 24
                    TesselInput {
                        id: input
                        objectName: "panelField"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 260
                        height: 24
                        topPadding: 2
                        bottomPadding: 2
                        text: win.text
                        focus: win.field
                        onTextEdited: win.text = text
                        Keys.onReturnPressed: win.pressKey("return")
                        Keys.onEnterPressed: win.pressKey("return")
                        Keys.onEscapePressed: win.pressKey("escape")
                    }
                }
            ]
            buttons: Repeater {
                model: win.buttons
                TesselButton {
                    required property var modelData
                    required property int index
                    objectName: "panelButton" + index
                    text: modelData.title
                    focusPolicy: Qt.StrongFocus
                    onClicked: win.answer(index)
                }
            }
        }
    }
}
