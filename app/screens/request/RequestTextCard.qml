import QtQuick
import QtQuick.Layouts
import Tessel

// A card holding one text, in the warning colours when warn is set; left
// out when the text is empty.
TesselCard {
    id: card
    property string text
    property bool warn: false
    Layout.fillWidth: true
    Layout.topMargin: 14
    visible: text !== ""
    kind: warn ? "warn" : "plain"

    Text {
        objectName: "cardText"
        Layout.fillWidth: true
        Layout.margins: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        text: card.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: 10.125  // 13.5 pixels
        color: card.warn ? card.p.warnFg : card.p.ink
    }
}
