import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// An installed app's code changed since its powers were allowed: how much
// changed, which powers the answer covers, the sites the new code reaches,
// what changed line by line, the phrase when its full access needs it
// again, the follow box, and not now and allow.
RequestContent {
    id: content
    RequestLine {
        objectName: "requestTitle"
        role: "title"
        text: content.face.title || ""
    }
    Repeater {
        model: content.face.lines || []
        RequestLine {
            required property string modelData
            role: "line"
            text: modelData
        }
    }
    RequestCodeDiff {
        change: content.face.diff || ({})
        shown: content.open === "diff"
    }
    RequestLine {
        text: content.face.phrase ? Strings.Request.codeChangeNeedsPhrase : ""
    }
    RequestPhrase {
        id: phrase
        visible: !!content.face.phrase
    }
    RequestFollowBox {
        id: follow
        visible: !!content.face.follow
    }
    RequestButtonsRow {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        buttons: follow.applied(content.face.buttons)
        typed: phrase.text
        arming: content.arming
        model: content.model
        itemID: content.itemID
        send: content.send
    }
}
