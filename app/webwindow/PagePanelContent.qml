import QtQuick
import QtQuick.Layouts
import Tessel

// The face of a page's own alert, confirm or prompt (kind "alert",
// "confirm" or "prompt") in the kit's alert box: the page's message (plain
// text) as the title, for a prompt a field 260 x 24 under it holding text,
// and the buttons "OK", then "Cancel" but for an alert (fixed words, as
// the page's own panels have). Return presses OK, Escape Cancel (OK for an
// alert). pressed gives the button's index; text follows the field.
TesselRoot {
    id: root
    property string kind: "alert"
    property string message
    property string text
    readonly property var buttons: kind === "alert"
        ? [{ title: "OK", key: "return" }]
        : [{ title: "OK", key: "return" }, { title: "Cancel", key: "escape" }]
    signal pressed(int index)

    function pressKey(key) {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].key === key) {
                pressed(i)
                return true
            }
        }
        if (key === "escape" && kind === "alert") {
            pressed(0)
            return true
        }
        return false
    }

    fillsWindow: false
    TesselAlertBox {
        id: box
        objectName: "alertBox"
        title: root.message
        messageFormat: Text.PlainText
        focus: root.kind !== "prompt"
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                event.accepted = root.pressKey("return")
            else if (event.key === Qt.Key_Escape)
                event.accepted = root.pressKey("escape")
        }
        extra: [
            Item {
                visible: root.kind === "prompt"
                Layout.topMargin: 10
                Layout.preferredWidth: box.width - 44
                implicitHeight: 24
                TesselInput {
                    objectName: "panelField"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 260
                    height: 24
                    topPadding: 2
                    bottomPadding: 2
                    text: root.text
                    focus: root.kind === "prompt"
                    onTextEdited: root.text = text
                    Keys.onReturnPressed: root.pressKey("return")
                    Keys.onEnterPressed: root.pressKey("return")
                    Keys.onEscapePressed: root.pressKey("escape")
                }
            }
        ]
        buttons: Repeater {
            model: root.buttons
            TesselButton {
                required property var modelData
                required property int index
                objectName: "panelButton" + index
                text: modelData.title
                focusPolicy: Qt.StrongFocus
                onClicked: root.pressed(index)
            }
        }
    }
}
