import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// One choice of a list of them: a radio mark and its title; the whole row
// takes the press.
T.AbstractButton {
    id: row
    property bool on: false
    property string title
    Layout.fillWidth: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checked: on
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    contentItem: RowLayout {
        spacing: 11
        TesselRadio { on: row.on }
        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Tessel.palette.ink
        }
    }
    background: Item {}
}
