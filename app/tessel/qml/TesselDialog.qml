import QtQuick
import QtQuick.Layouts
import Tessel

// The frame of a sheet: a bold title, the sheet's content and its buttons
// at the trailing edge, width wide on the window colour.
Rectangle {
    id: dialog
    property string title
    property real titleSize: 16
    property real dialogWidth: 460
    default property alias content: contentColumn.data
    property alias buttons: buttonRow.data
    readonly property var p: Tessel.palette

    color: p.win
    implicitWidth: dialogWidth
    width: dialogWidth
    implicitHeight: column.implicitHeight + 16 + 20

    ColumnLayout {
        id: column
        x: 22
        y: 16
        width: dialog.width - 44
        spacing: 0
        Text {
            Layout.fillWidth: true
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: dialog.titleSize
            font.bold: true
            color: dialog.p.ink
        }
        ColumnLayout {
            id: contentColumn
            Layout.fillWidth: true
            spacing: 0
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 18
            spacing: 8
            Item { Layout.fillWidth: true }
            RowLayout {
                id: buttonRow
                spacing: 8
            }
        }
    }
}
