import QtQuick
import QtQuick.Templates as T
import Tessel

// A link-styled button, in the danger colour when danger is set; its
// clicked signal is the action.
T.Button {
    id: link
    property bool danger: false

    padding: 0
    // 13.5 pixels: points at the 96 dots per inch of Qt's logical pixels.
    font.pointSize: 10.125
    font.weight: Font.Medium
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    opacity: !enabled ? 0.45 : down ? 0.7 : 1
    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        font: link.font
        color: link.danger ? Tessel.palette.danger : Tessel.palette.link
    }
    background: Item {}
}
