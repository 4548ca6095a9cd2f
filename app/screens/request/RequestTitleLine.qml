import QtQuick
import QtQuick.Layouts
import Tessel

// A content's question, at the top, wrapping.
Text {
    objectName: "requestTitle"
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 17
    font.weight: Font.DemiBold
    color: Tessel.palette.ink
}
