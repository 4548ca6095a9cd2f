import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// A self-contained full-width filled button; it looks the same enabled or
// disabled, and only its fill dims while pressed.
T.Button {
    id: button
    font.pixelSize: 14
    font.weight: Font.DemiBold
    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Layout.fillWidth: true

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: TesselFixed.primaryInk
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 9
        color: TesselFixed.primary
        opacity: button.down ? 0.85 : 1
    }
}
