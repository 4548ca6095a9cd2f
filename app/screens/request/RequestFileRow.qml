import QtQuick
import QtQuick.Layouts
import Tessel

// One file or folder of a request: its tile, its name, its path (left out
// when empty) and a line of explanation (left out when empty), all
// wrapping; warn draws the texts in the warning colour.
Item {
    id: row
    property string tint: "slate"
    property string symbol
    property string title
    property string path
    property string extra
    property bool warn: false
    readonly property var p: Tessel.palette
    readonly property color pathColor: warn ? Qt.rgba(p.warnFg.r, p.warnFg.g, p.warnFg.b, 0.88) : p.muted

    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 20

    RowLayout {
        id: line
        x: 14
        y: 10
        width: row.width - 28
        spacing: 11

        Squircle {
            tint: row.tint
            symbol: row.symbol
            size: "large"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "fileTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: 14
                font.weight: Font.Medium
                color: row.warn ? row.p.warnFg : row.p.ink
            }
            Text {
                objectName: "filePath"
                Layout.fillWidth: true
                visible: row.path !== ""
                text: row.path
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pointSize: 9.375  // 12.5 pixels
                color: row.pathColor
            }
            Text {
                objectName: "fileExtra"
                Layout.fillWidth: true
                visible: row.extra !== ""
                text: row.extra
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: row.pathColor
            }
        }
    }
}
