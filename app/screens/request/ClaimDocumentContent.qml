import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// A page asks to be treated as a file the person made: the question, what
// that changes, the link that shows and hides what changed in its code
// (the changed lines in a monospaced box, then a note when some were left
// out), the phrase to type when the core asks for one, who should not
// choose it, and the answer buttons. The allow button stays disabled until
// the typed text is the phrase, and sends that text.
ColumnLayout {
    id: claim
    // The RequestView this content is shown in.
    property var view
    readonly property var face: view.face
    readonly property var diff: face.diff || []
    property bool showDiff: false
    readonly property bool phraseOK: !face.needsPhrase || RequestFace.phraseOK(phrase.text)
    readonly property var p: Tessel.palette
    spacing: 0
    Component.onCompleted: showDiff = view.open === "diff"

    Item { implicitHeight: 4 }
    RequestTitleLine { text: claim.face.title || "" }
    RequestLeadLine { text: claim.face.lead || "" }
    TesselLink {
        objectName: "showWhatChanged"
        Layout.topMargin: 10
        visible: claim.diff.length > 0
        text: Strings.Request.showWhatChanged
        onClicked: claim.showDiff = !claim.showDiff
    }
    Rectangle {
        objectName: "diff"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: claim.showDiff && claim.diff.length > 0
        implicitHeight: lines.implicitHeight + 16
        radius: 6
        color: claim.p.cardSunk
        border.width: 1
        border.color: claim.p.cardBorder
        Column {
            id: lines
            x: 10
            y: 8
            width: parent.width - 20
            Repeater {
                model: claim.diff
                Text {
                    required property string modelData
                    width: lines.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: modelData.startsWith("+") ? claim.p.lvlTrustFg
                         : modelData.startsWith("-") ? claim.p.errFg : claim.p.ink2
                }
            }
        }
    }
    RequestNoteLine {
        objectName: "diffCut"
        Layout.topMargin: 6
        visible: claim.showDiff && !!claim.face.diffCut
        text: Strings.Request.diffCutNote
    }
    TesselInput {
        id: phrase
        objectName: "phrase"
        Layout.topMargin: 14
        visible: !!claim.face.needsPhrase
        placeholderText: Strings.Request.typeToConfirm
    }
    RequestNoteLine { objectName: "note"; text: claim.face.note || "" }
    RequestButtonsRow {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        buttons: claim.face.buttons || []
        blocked: claim.phraseOK ? [] : ["allow"]
        texts: ({"allow": claim.face.needsPhrase ? phrase.text : ""})
        arming: claim.view.gate
        model: claim.view.model
        itemID: claim.view.itemID
        send: claim.view.send
    }
}
