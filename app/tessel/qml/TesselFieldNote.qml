import QtQuick
import QtQuick.Layouts
import Tessel

// A help or error line under a field, starting where the field's control
// starts.
Item {
    id: note
    property string text
    property bool error: false
    readonly property alias label: label

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 4
    implicitWidth: label.implicitWidth + 88

    Text {
        id: label
        x: 88
        y: 4
        width: Math.max(0, note.width - 88)
        text: note.text
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: note.error ? Tessel.palette.danger : Tessel.palette.muted
    }
}
