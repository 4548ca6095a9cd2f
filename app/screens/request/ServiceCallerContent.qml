import QtQuick
import QtQuick.Layouts
import Fernwick.Request

// A page or app asks to use a background service: who wants which service
// for what, a warning card when the core gives one, and don't allow,
// never, allow for this HTML file and allow for its folder.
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
    RequestTextCard {
        warn: true
        text: content.face.warning || ""
    }
    RequestButtonsRow {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        buttons: content.face.buttons || []
        arming: content.arming
        model: content.model
        itemID: content.itemID
        send: content.send
    }
}
