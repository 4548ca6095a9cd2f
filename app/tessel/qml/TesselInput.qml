import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// A one-line text input in the kit's box; mono sets a monospaced face and
// secure masks what is typed.
T.TextField {
    id: input
    property bool mono: false
    property bool secure: false
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    // 13.5 pixels: points at the 96 dots per inch of Qt's logical pixels.
    font.pointSize: 10.125
    font.family: mono ? "monospace" : Qt.application.font.family
    color: p.ink
    selectionColor: TesselFixed.primary
    selectedTextColor: TesselFixed.primaryInk
    echoMode: secure ? TextInput.Password : TextInput.Normal
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    implicitWidth: Math.max(implicitBackgroundWidth, contentWidth + leftPadding + rightPadding)
    implicitHeight: contentHeight + topPadding + bottomPadding
    verticalAlignment: TextInput.AlignVCenter

    Text {
        x: input.leftPadding
        y: input.topPadding
        width: input.width - input.leftPadding - input.rightPadding
        height: input.height - input.topPadding - input.bottomPadding
        visible: input.length === 0 && !input.preeditText
        text: input.placeholderText
        textFormat: Text.PlainText
        font: input.font
        color: input.p.faint
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 6
        color: input.p.inputBg
        border.width: 1
        border.color: input.p.inputBorder
    }
}
