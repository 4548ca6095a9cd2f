import QtQuick
import QtQuick.Layouts
import Tessel

// One entry of a folder's history: the kind's symbol in the muted colour,
// the title, the detail when there is one and the time of day; a divider
// above every row but a card's first. Its entry: {symbol, title, detail,
// time}.
ColumnLayout {
    id: line
    property bool first: false
    property var entry: ({})
    readonly property var p: Tessel.palette
    spacing: 0

    TesselRowDivider {
        visible: !line.first
        Layout.fillWidth: true
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 11
        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 24
            implicitHeight: glyph.height + 2
            TesselSymbol {
                id: glyph
                objectName: "symbol"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 2
                name: line.entry.symbol || ""
                size: 15
                color: line.p.muted
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            Text {
                objectName: "entryTitle"
                Layout.fillWidth: true
                text: line.entry.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.Medium
                color: line.p.ink
            }
            Text {
                objectName: "detail"
                visible: text !== ""
                Layout.fillWidth: true
                text: line.entry.detail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: line.p.muted
            }
            Text {
                objectName: "time"
                Layout.fillWidth: true
                text: line.entry.time || ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: line.p.muted
            }
        }
    }
}
