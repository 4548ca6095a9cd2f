import QtQuick
import QtQuick.Layouts
import Fernwick.Request

// An installed app asks for full access: the command or file operation it
// tries, what full access lets it do, its limit, the phrase when it must
// be typed (allow waits for it), the follow box, and not now, never and
// allow full access.
RequestContent {
    id: content
    RequestLine {
        objectName: "requestTitle"
        role: "title"
        text: content.face.title || ""
    }
    RequestTextCard {
        warn: true
        text: content.face.warning || ""
    }
    RequestLine {
        objectName: "note"
        text: content.face.note || ""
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
