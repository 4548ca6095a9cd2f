import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// An installed app cannot have full access while its outside scripts carry
// no fixed hash: why, each script's address with what fixing does to it
// or why it cannot be fixed here, and OK, or not now and the fix when the
// core offers it.
RequestContent {
    id: content
    readonly property var p: Tessel.palette
    RequestLine {
        objectName: "requestTitle"
        role: "title"
        text: content.face.title || ""
    }
    TesselCard {
        Layout.fillWidth: true
        Layout.topMargin: 14
        visible: (content.face.fixes || []).length > 0
        Repeater {
            model: content.face.fixes || []
            ColumnLayout {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                spacing: 0
                TesselRowDivider {
                    visible: index > 0
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    Layout.topMargin: 10
                    Layout.bottomMargin: 10
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: modelData.src
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.family: "monospace"
                        font.pointSize: 9.375  // 12.5 pixels
                        color: content.p.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.status
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: content.p.muted
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: modelData.warning
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: content.p.warnFg
                    }
                }
            }
        }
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
