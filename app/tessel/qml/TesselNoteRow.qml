import QtQuick
import QtQuick.Layouts
import Tessel

// A muted note line inside a card, with the row's insets (14 at the sides,
// 10 above and below) and an optional trailing view 11 after the text.
Item {
    id: row
    property string text
    property Component trailing: null
    readonly property alias label: label

    Layout.fillWidth: true
    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 20

    RowLayout {
        id: line
        x: 14
        y: 10
        width: row.width - 28
        height: row.height - 20
        spacing: 11
        Text {
            id: label
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Tessel.palette.muted
        }
        Loader {
            active: row.trailing !== null
            visible: active
            sourceComponent: row.trailing
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
