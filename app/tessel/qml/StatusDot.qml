import QtQuick
import Tessel

// An 8-point dot coloured by kind: green, amber, blue, red or muted (the
// palette's muted colour; any other kind reads as muted).
Rectangle {
    property string kind: "muted"
    implicitWidth: 8
    implicitHeight: 8
    width: 8
    height: 8
    radius: 4
    color: kind === "green" ? TesselFixed.dotGreen : kind === "amber" ? TesselFixed.dotAmber
         : kind === "blue" ? TesselFixed.dotBlue : kind === "red" ? TesselFixed.dotRed : Tessel.palette.muted
}
