import QtQuick
import QtQuick.Layouts
import Tessel

// A read-only value in the same box as TesselInput, on one line, shortened
// in the middle when it does not fit.
Rectangle {
    id: box
    property string text
    property bool mono: false
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 12
    radius: 6
    color: p.inputBg
    border.width: 1
    border.color: p.inputBorder

    Text {
        id: label
        x: 10
        y: 6
        width: box.width - 20
        text: box.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideMiddle
        // As TesselInput's 13.5 pixels.
        font.pointSize: 10.125
        font.family: box.mono ? "monospace" : Qt.application.font.family
        color: box.p.ink
    }
}
