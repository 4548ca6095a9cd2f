import QtQuick
import Tessel

// The look of a check box: a 16-point rounded square, filled with a mark
// when on.
Rectangle {
    id: check
    property bool on: false
    readonly property var p: Tessel.palette

    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16
    radius: 4
    color: on ? TesselFixed.switchOn : p.inputBg
    border.width: 1.5
    border.color: on ? TesselFixed.checkOnBorder : p.muted

    TesselSymbol {
        anchors.centerIn: parent
        visible: check.on
        name: "checkmark"
        size: 9
        color: TesselFixed.checkInk
    }
}
