import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// An HTML file asks to be installed, as an app or as a background service:
// what installing does, who the file belongs to, what it can reach, what
// an AI read found and what it may ask for later; a service's operations
// and the service it replaces; the phrase of a claim; and one button per
// answer offered.
RequestContent {
    id: content
    readonly property var p: Tessel.palette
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
    Repeater {
        model: content.face.lines || []
        RequestLine {
            required property string modelData
            role: "line"
            text: modelData
        }
    }
    TesselCard {
        Layout.fillWidth: true
        Layout.topMargin: 14
        visible: (content.face.ops || []).length > 0
        Text {
            Layout.fillWidth: true
            Layout.margins: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 4
            text: Strings.Request.installServiceOpsHeading
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: content.p.ink
        }
        Repeater {
            model: content.face.ops || []
            Text {
                required property string modelData
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.bottomMargin: 6
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pointSize: 9.375  // 12.5 pixels
                color: content.p.ink2
            }
        }
        Item { implicitHeight: 4 }
    }
    RequestLine {
        objectName: "note"
        text: content.face.replaceNote || ""
    }
    RequestPhrase {
        id: phrase
        visible: !!content.face.phrase
    }
    RequestButtonsRow {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 22
        buttons: content.face.buttons || []
        typed: phrase.text
        arming: content.arming
        model: content.model
        itemID: content.itemID
        send: content.send
    }
}
