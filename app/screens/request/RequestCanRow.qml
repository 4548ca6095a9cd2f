import QtQuick
import QtQuick.Layouts
import Tessel

// One thing a page could do once allowed: a warning-coloured symbol and
// the text, which wraps.
RowLayout {
    id: row
    property string symbol
    property string text
    Layout.fillWidth: true
    spacing: 8
    Item {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 16
        implicitHeight: label.implicitHeight / Math.max(1, label.lineCount)
        TesselSymbol {
            anchors.centerIn: parent
            name: row.symbol
            size: 12
            color: Tessel.palette.warnFg
        }
    }
    Text {
        id: label
        Layout.fillWidth: true
        text: row.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: 10.125  // 13.5 pixels
        color: Tessel.palette.ink
    }
}
