import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// One row of the account folder sheet's card: a radio, a text (14 medium,
// ink) with an optional monospaced tail, and room to the trailing edge,
// the whole row pressable. fixed rows draw the same and take no presses.
T.AbstractButton {
    id: row
    property bool on: false
    property string lead
    property string mono
    property bool fixed: false

    Layout.fillWidth: true
    hoverEnabled: !fixed
    focusPolicy: fixed ? Qt.NoFocus : Qt.StrongFocus
    enabled: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    background: Item {}
    contentItem: RowLayout {
        spacing: 11
        TesselRadio {
            Layout.alignment: Qt.AlignVCenter
            on: row.on
        }
        Row {
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            clip: true
            Text {
                text: row.lead
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Tessel.palette.ink
            }
            Text {
                objectName: "monoTail"
                visible: row.mono !== ""
                text: row.mono
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                font.family: "monospace"
                color: Tessel.palette.ink
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        visible: row.fixed
        acceptedButtons: Qt.AllButtons
    }
}
