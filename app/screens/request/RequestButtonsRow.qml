import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// A content's answer buttons: on one line at the right end, or, when they
// do not fit the width, under one another at the right edge. A grant
// button waits for the arming. A press hands the item, the answer and a
// path to send; "choose-file" and "choose-folder" first ask the model's
// chooser and send the picked path with the item they were pressed for,
// even when the panel has moved on meanwhile. A content may have an answer
// send another key (and be gated on that key), send a text with it, or stay
// disabled whatever the arming.
Item {
    id: buttonsRow
    property var buttons: []
    property RequestArming arming
    property QtObject model
    property string itemID
    // function (itemID, answer, path, text)
    property var send: function () {}
    property var sending: ({})  // answer -> the key its button sends
    property var texts: ({})    // answer -> the text sent with it
    property var blocked: []    // answers whose buttons stay disabled

    readonly property real lineWidth: {
        let w = 0
        for (let i = 0; i < repeater.count; ++i) {
            const b = repeater.itemAt(i)
            w += b ? b.implicitWidth : 0
        }
        return w + Math.max(0, repeater.count - 1) * 8
    }
    readonly property bool stacked: lineWidth > width
    implicitHeight: grid.implicitHeight

    GridLayout {
        id: grid
        anchors.right: parent.right
        columns: buttonsRow.stacked ? 1 : Math.max(1, repeater.count)
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            id: repeater
            model: buttonsRow.buttons
            TesselButton {
                required property var modelData
                objectName: "answer-" + modelData.answer
                Layout.alignment: Qt.AlignRight
                kind: modelData.large ? "large" : "plain"
                text: modelData.title
                readonly property string key: buttonsRow.sending[modelData.answer] || modelData.answer
                readonly property bool held: buttonsRow.blocked.indexOf(modelData.answer) >= 0
                enabled: buttonsRow.arming !== null && !held
                         && (buttonsRow.arming.armed || buttonsRow.arming.allows(key))
                onClicked: {
                    const answer = modelData.answer
                    const item = buttonsRow.itemID
                    const send = buttonsRow.send
                    if (answer === "choose-file" || answer === "choose-folder")
                        RequestFace.choose(buttonsRow.model, answer, path => send(item, answer, path, ""))
                    else if (!held && buttonsRow.arming.allows(key))
                        send(item, key, "", buttonsRow.texts[answer] || "")
                }
            }
        }
    }
}
