import QtQuick
import QtQuick.Layouts
import Tessel

// The centred confirmation layout: the app's icon, a bold title, a message,
// any extra views and the buttons centred, 410 wide on the window colour.
Rectangle {
    id: box
    property string title
    property string message
    // How the message is read: styled (a path in a monospaced face) by
    // default, plain for text that came from outside.
    property int messageFormat: Text.StyledText
    property alias extra: extraColumn.data
    property alias buttons: buttonRow.data
    readonly property var p: Tessel.palette

    color: p.win
    implicitWidth: 410
    width: 410
    implicitHeight: column.implicitHeight + 20 + 18

    ColumnLayout {
        id: column
        x: 22
        y: 20
        width: box.width - 44
        spacing: 0
        TesselAppIcon {
            size: 48
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: box.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
            font.bold: true
            color: box.p.ink
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 6
            text: box.message
            textFormat: box.messageFormat
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            lineHeightMode: Text.FixedHeight
            lineHeight: metrics.lineSpacing + 3
            color: box.p.ink2
            FontMetrics {
                id: metrics
                font.pixelSize: 13
            }
        }
        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            spacing: 0
        }
        RowLayout {
            id: buttonRow
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            spacing: 8
        }
    }
}
