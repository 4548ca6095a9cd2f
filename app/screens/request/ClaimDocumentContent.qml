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
RequestContent {
    id: claim

    RequestLine { objectName: "requestTitle"; role: "title"; text: claim.face.title || "" }
    RequestLine { objectName: "lead"; role: "lead"; text: claim.face.lead || "" }
    RequestCodeDiff {
        change: ({lines: claim.face.diff || [], cut: !!claim.face.diffCut})
        shown: claim.open === "diff"
    }
    RequestPhrase {
        id: phrase
        visible: !!claim.face.needsPhrase
    }
    RequestLine { objectName: "note"; text: claim.face.note || "" }
    RequestButtonsRow {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        buttons: claim.face.buttons || []
        typed: phrase.text
        arming: claim.arming
        model: claim.model
        itemID: claim.itemID
        send: claim.send
    }
}
