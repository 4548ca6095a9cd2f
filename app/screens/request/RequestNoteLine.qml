import QtQuick
import QtQuick.Layouts
import Tessel

// A quieter line of a content, 12 below what it follows; left out when
// empty.
Text {
    Layout.fillWidth: true
    Layout.topMargin: 12
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 13
    color: Tessel.palette.muted
}
