import QtQuick
import Tessel

// A small dot coloured by kind: green, amber, blue, red or muted.
Rectangle {
    property string kind: "muted"
    implicitWidth: 8
    implicitHeight: 8
    width: 8
    height: 8
    radius: 4
    color: kind === "green" ? "#34b36a" : kind === "amber" ? "#e8a132" : kind === "blue" ? "#3e86e8"
         : kind === "red" ? "#e0464e" : Tessel.palette.faint
}
