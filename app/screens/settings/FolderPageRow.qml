import QtQuick
import QtQuick.Layouts
import Tessel

// The two-line head of a folder page's list of inner folders: title 14
// medium, subtitle 13 muted, inset 14 at the sides and 10 above and below.
Item {
    id: pageRow
    property string title
    property string subtitle
    readonly property var p: Tessel.palette

    implicitHeight: lines.implicitHeight + 20
    implicitWidth: lines.implicitWidth + 28
    ColumnLayout {
        id: lines
        x: 14
        y: 10
        width: pageRow.width - 28
        spacing: 0
        Text {
            objectName: "pageRowTitle"
            Layout.fillWidth: true
            text: pageRow.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: pageRow.p.ink
        }
        Text {
            objectName: "pageRowSubtitle"
            Layout.fillWidth: true
            Layout.topMargin: 2
            text: pageRow.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: pageRow.p.muted
        }
    }
}
