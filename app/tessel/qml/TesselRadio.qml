import QtQuick
import Tessel

// The look of a radio button, 15 across: on, a 5-point ring in the
// switch-on colour around the box colour; off, a 1.5-point ring in muted.
// It only draws: the row around it takes the presses.
Rectangle {
    property bool on: false
    readonly property var p: Tessel.palette

    implicitWidth: 15
    implicitHeight: 15
    width: 15
    height: 15
    radius: 7.5
    color: p.inputBg
    border.width: on ? 5 : 1.5
    border.color: on ? TesselFixed.switchOn : p.muted
}
