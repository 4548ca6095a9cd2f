import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Shell

// The request panel's content for one waiting item: the question's title
// and a button for each answer it offers, which emits answered with the
// answer's key. Escape, or a question that is gone, is the window's close.
Item {
    id: view
    property QtObject model
    property string itemID
    signal answered(string answer)
    signal closeAsked()

    readonly property var face: model ? ShellTexts.request(model, itemID, model.snapshot) : ({title: "", choices: []})

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 56

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 28
        spacing: 18

        Text {
            objectName: "requestTitle"
            Layout.fillWidth: true
            text: view.face.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Tessel.palette.ink
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: view.face.choices
                TesselButton {
                    required property var modelData
                    objectName: "answer-" + modelData.answer
                    kind: modelData.large ? "large" : "plain"
                    text: modelData.title
                    onClicked: view.answered(modelData.answer)
                }
            }
        }
    }
}
