import QtQuick
import QtQuick.Layouts
import Fernwick.Request

// An installed app asks for one of its powers: what it asks and what
// allowing means, the thing it keeps using, the outside sites its code
// comes from, the follow box, and not now, never and allow (which sends
// what the box says).
RequestContent {
    id: content
    RequestLine {
        objectName: "requestTitle"
        role: "title"
        text: content.face.title || ""
    }
    RequestLine {
        objectName: "lead"
        role: "lead"
        text: content.face.lead || ""
    }
    RequestFileCard {
        card: content.face.card || null
    }
    RequestLine {
        objectName: "note"
        text: content.face.note || ""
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
        arming: content.arming
        model: content.model
        itemID: content.itemID
        send: content.send
    }
}
