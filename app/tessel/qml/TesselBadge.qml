import QtQuick
import Tessel

// The red capsule that shows a count, at least 20 by 19, 6 of room on each
// side of the digits.
Rectangle {
    id: badge
    property real count: 0
    readonly property alias label: label

    implicitWidth: Math.max(20, label.implicitWidth + 12)
    implicitHeight: 19
    radius: height / 2
    color: TesselFixed.badgeRed

    Text {
        id: label
        x: (badge.width - width) / 2
        y: (badge.height - height) / 2
        text: Math.trunc(badge.count).toFixed(0)
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.bold: true
        // The narrow face of the desktop's usual font (fontconfig falls back
        // to the system font where it is missing): a one-digit count then
        // stays within the 20-point minimum with its 6 of room each side.
        font.family: "DejaVu Sans Condensed"
        color: TesselFixed.badgeInk
    }
}
