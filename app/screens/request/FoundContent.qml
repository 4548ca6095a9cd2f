import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Request

// A page asks to run a program found where the person keeps programs: the
// question, the program's file card, what a program may do, "More
// options" (the scopes the allow button may grant, and another file to
// choose instead) and the answer buttons. The allow button keeps its label
// and sends the scope picked in "More options" while it is offered, else
// "allow-document".
RequestContent {
    id: found
    readonly property var options: face.options || []
    property bool expanded: false
    property string chosen: ""
    readonly property string chosenAnswer: options.some(o => o.answer === chosen) ? chosen : "allow-document"
    readonly property var p: Tessel.palette
    Component.onCompleted: expanded = open === "moreOptions"

    RequestLine { objectName: "requestTitle"; role: "title"; text: found.face.title || "" }
    RequestFileCard { card: found.face.card || null }
    RequestLine { objectName: "note"; text: found.face.note || "" }

    T.AbstractButton {
        objectName: "moreOptions"
        Layout.topMargin: 12
        visible: found.options.length > 0 || !!found.face.choosesFile
        Accessible.name: Strings.Request.moreOptions
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        contentItem: Row {
            spacing: 5
            TesselSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: found.expanded ? "chevron.down" : "chevron.right"
                size: 10
                color: found.p.ink2
            }
            Text {
                text: Strings.Request.moreOptions
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: found.p.ink2
            }
        }
        background: Item {}
        onClicked: found.expanded = !found.expanded
    }

    TesselCard {
        objectName: "moreOptionsCard"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: found.expanded && (found.options.length > 0 || !!found.face.choosesFile)
        Repeater {
            model: found.options
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 0
                TesselRowDivider { visible: modelData.answer === "allow-all-trusted" }
                RequestChoiceRow {
                    objectName: "option-" + modelData.answer
                    on: found.chosenAnswer === modelData.answer
                    title: modelData.title
                    onClicked: found.chosen = modelData.answer
                }
            }
        }
        TesselRowDivider { visible: !!found.face.choosesFile }
        Item {
            Layout.fillWidth: true
            visible: !!found.face.choosesFile
            implicitHeight: anotherFile.implicitHeight + 20
            TesselLink {
                id: anotherFile
                objectName: "chooseAnotherFile"
                x: 14
                y: 10
                text: Strings.ProgramPage.chooseAnotherFile
                onClicked: {
                    // Unlike the answer buttons, the link does not wait for the arming.
                    const item = found.itemID
                    const send = found.send
                    RequestFace.choose(found.model, "choose-file", path => send(item, "choose-file", path, ""))
                }
            }
        }
    }

    RequestButtonsRow {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        buttons: (found.face.buttons || []).map(b => b.answer !== "allow-document" ? b
                                                : Object.assign({}, b, {sending: found.chosenAnswer}))
        arming: found.arming
        model: found.model
        itemID: found.itemID
        send: found.send
    }
}
