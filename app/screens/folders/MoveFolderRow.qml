import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// One offered folder of the move sheet: its tick, its name, where Corvanta
// Local serves it and where it will live here, and why it stayed behind
// last time when it did. A press anywhere on the row, the space right of
// the texts included, flips the tick.
T.AbstractButton {
    id: row
    property bool on: false
    property string name
    property string mapping
    property string stayed

    Layout.fillWidth: true
    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    background: Item {}
    contentItem: RowLayout {
        spacing: 11
        TesselCheck {
            objectName: "check"
            Layout.alignment: Qt.AlignVCenter
            on: row.on
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "name"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Tessel.palette.ink
            }
            Text {
                objectName: "mapping"
                Layout.fillWidth: true
                text: row.mapping
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // 12.5 pixels: points at the 96 dots per inch of Qt's logical pixels.
                font.pointSize: 9.375
                font.family: "monospace"
                color: Tessel.palette.muted
            }
            Text {
                objectName: "stayed"
                visible: row.stayed !== ""
                Layout.fillWidth: true
                text: row.stayed
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 9.375
                color: Tessel.palette.ink2
            }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 0; implicitWidth: 0 }
    }
}
