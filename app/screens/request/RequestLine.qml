import QtQuick
import QtQuick.Layouts
import Tessel

// One line of a request content, wrapping, left out when empty: the
// question ("title", 17 pixels, bold, 4 from the top), the lead under it
// ("lead", 13.5, 6 below), a line of a list ("line", 13, 6 below) or a
// muted note ("note", 13, 12 below).
Text {
    id: line
    property string role: "note"
    Layout.fillWidth: true
    Layout.topMargin: role === "title" ? 4 : role === "note" ? 12 : 6
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    // Points at the 96 dots per inch of Qt's logical pixels.
    font.pointSize: role === "title" ? 12.75 : role === "lead" ? 10.125 : 9.75
    font.weight: role === "title" ? Font.DemiBold : Font.Normal
    color: role === "title" ? Tessel.palette.ink : role === "note" ? Tessel.palette.muted : Tessel.palette.ink2
}
