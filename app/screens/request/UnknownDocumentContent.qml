import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// A page Fernwick cannot vouch for asks to be allowed: the question, what
// it could do once allowed (change every file of its folder, send what it
// reads to any website), why it asks and how long the answer holds, then
// its answers as full-width buttons, one under another.
RequestContent {
    id: unknown

    RequestLine { objectName: "requestTitle"; role: "title"; text: unknown.face.title || "" }
    RequestLine { objectName: "lead"; role: "lead"; text: unknown.face.lead || "" }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 10
        spacing: 6
        RequestCanRow { objectName: "canFolder"; symbol: "folder"; text: unknown.face.canFolder || "" }
        RequestCanRow { objectName: "canInternet"; symbol: "globe"; text: Strings.Request.unknownCanInternet }
    }
    Repeater {
        model: unknown.face.notes || []
        RequestLine {
            required property string modelData
            required property int index
            Layout.topMargin: index === 0 ? 12 : 4
            text: modelData
        }
    }
    ColumnLayout {
        objectName: "wideButtons"
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        spacing: 8
        Repeater {
            model: unknown.face.buttons || []
            TesselButton {
                required property var modelData
                objectName: "answer-" + modelData.answer
                Layout.fillWidth: true
                kind: "large"
                text: modelData.title
                readonly property var gate: unknown.arming
                enabled: gate !== null && (gate.armed || gate.allows(modelData.answer))
                onClicked: {
                    const answer = modelData.answer
                    const item = unknown.itemID
                    const send = unknown.send
                    if (answer === "choose-file")
                        RequestFace.choose(unknown.model, answer, path => send(item, answer, path, ""))
                    else if (gate.allows(answer))
                        send(item, answer, "", "")
                }
            }
        }
    }
}
