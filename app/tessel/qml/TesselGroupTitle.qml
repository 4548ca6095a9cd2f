import QtQuick
import QtQuick.Layouts
import Tessel

// The small heading above a group: 3 in from the leading edge, 16 of room
// above and 6 below.
Item {
    id: title
    property string text
    readonly property alias label: label

    Layout.fillWidth: true
    implicitWidth: label.implicitWidth + 6
    implicitHeight: label.implicitHeight + 16 + 6

    Text {
        id: label
        x: 3
        y: 16
        width: Math.max(0, title.width - 6)
        text: title.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Tessel.palette.ink2
    }
}
