import QtQuick
import QtQuick.Layouts
import Tessel

// One form row: a 78-wide label column, then the control 10 after it.
RowLayout {
    id: field
    property string label

    Layout.fillWidth: true
    spacing: 10
    Text {
        Layout.preferredWidth: 78
        Layout.minimumWidth: 78
        Layout.maximumWidth: 78
        text: field.label
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        font.pixelSize: 13
        color: Tessel.palette.ink2
    }
}
