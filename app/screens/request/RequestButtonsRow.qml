import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// A content's answer buttons: on one line at the right end, or, when they
// do not fit the width, under one another at the right edge. A grant
// button waits for the arming. A press hands the item, the answer (a
// button's sending, when it has one, in place of its answer), a path and
// a text to send; "choose-file" and "choose-folder" first ask the model's
// chooser and send the picked path with the item they were pressed for,
// even when the panel has moved on meanwhile. A button may carry sending,
// the key it sends (and waits for the arming of) in place of its answer,
// and phrase: then it also waits until typed is the confirmation phrase,
// and sends it as its text.
Item {
    id: buttonsRow
    property var buttons: []
    property RequestArming arming
    property QtObject model
    property string itemID
    // What the person typed in the content's phrase field.
    property string typed
    // function (itemID, answer, path, text)
    property var send: function () {}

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
                readonly property string key: modelData.sending || modelData.answer
                readonly property bool typedOK: !modelData.phrase || RequestFace.phraseOK(buttonsRow.typed)
                objectName: "answer-" + modelData.answer
                Layout.alignment: Qt.AlignRight
                kind: modelData.large ? "large" : "plain"
                text: modelData.title
                enabled: buttonsRow.arming !== null && typedOK
                         && (buttonsRow.arming.armed || buttonsRow.arming.allows(key))
                onClicked: {
                    const answer = modelData.answer
                    const item = buttonsRow.itemID
                    const send = buttonsRow.send
                    if (answer === "choose-file" || answer === "choose-folder")
                        RequestFace.choose(buttonsRow.model, answer, path => send(item, answer, path, ""))
                    else if (buttonsRow.arming.allows(key) && typedOK)
                        send(item, key, "", modelData.phrase ? buttonsRow.typed : "")
                }
            }
        }
    }
}
