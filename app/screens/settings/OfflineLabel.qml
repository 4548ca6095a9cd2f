import QtQuick
import QtQuick.Layouts
import Tessel

// The label and help of one setting of the Works offline card, taking the
// free width of its line.
ColumnLayout {
    id: label
    property string label: ""
    property string help: ""
    readonly property var p: Tessel.palette
    Layout.fillWidth: true
    spacing: 2
    Text {
        Layout.fillWidth: true
        text: label.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: label.p.ink
    }
    Text {
        Layout.fillWidth: true
        text: label.help
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: label.p.muted
    }
}
