import QtQuick
import Tessel

// The kit's keyboard-focus ring: a 2-point outline in the accent colour
// inside the bounds of the item it fills; nothing when not focused.
Rectangle {
    property bool focused: false
    property real cornerRadius: 0

    visible: focused
    color: "transparent"
    radius: cornerRadius
    border.width: 2
    border.color: TesselFixed.primary
}
