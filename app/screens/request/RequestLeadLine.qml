import QtQuick
import QtQuick.Layouts
import Tessel

// The sentence under a content's question; left out when empty.
Text {
    objectName: "lead"
    Layout.fillWidth: true
    Layout.topMargin: 6
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pointSize: 10.125  // 13.5 pixels
    color: Tessel.palette.ink2
}
