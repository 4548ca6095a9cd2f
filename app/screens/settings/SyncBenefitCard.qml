import QtQuick
import QtQuick.Layouts
import Tessel

// One card of what sync offers, as wide and tall as it is given: its tile
// and title over a wrapping line, at the top. contentHeight is what its
// content needs.
TesselCard {
    id: card
    property string tint
    property string symbol
    property string title
    property string sub
    readonly property var p: Tessel.palette
    readonly property real contentHeight: inner.implicitHeight + 28

    Item {
        Layout.fillWidth: true
        implicitHeight: card.contentHeight
        Column {
            id: inner
            x: 14
            y: 14
            width: Math.max(0, card.width - 28)
            spacing: 8
            Row {
                spacing: 8
                Squircle {
                    anchors.verticalCenter: parent.verticalCenter
                    tint: card.tint
                    symbol: card.symbol
                    size: "regular"
                }
                Text {
                    objectName: "benefitTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, inner.width - 32)
                    text: card.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: 10.125  // 13.5 pixels
                    font.weight: Font.DemiBold
                    color: card.p.ink
                }
            }
            Text {
                objectName: "benefitSub"
                width: inner.width
                text: card.sub
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 9.375  // 12.5 pixels
                color: card.p.ink2
            }
        }
    }
}
