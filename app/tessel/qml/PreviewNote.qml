import QtQuick
import QtQuick.Layouts
import Tessel

// A small note banner in the kit's colours.
Rectangle {
    id: note
    property string text
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    Layout.topMargin: 6
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 12
    radius: 7
    color: p.cardSunk
    border.width: 1
    border.color: p.cardBorder
    Text {
        id: label
        x: 10
        y: 6
        width: note.width - 20
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: note.p.ink2
    }
}
