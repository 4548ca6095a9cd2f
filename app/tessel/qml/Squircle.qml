import QtQuick
import Tessel

// A rounded-square tile filled top to bottom with its colour's gradient,
// the symbol centred on it in TesselFixed.squircleInk. tint is one of
// slate, sky, amber, cobalt, rose, jade, teal, plum, red; size one of
// regular, medium, large, extraLarge (tiles of 24, 28, 32 and 52 with
// corners of 6, 7, 8 and 13 and symbols of 12, 13.5, 15 and 24).
Rectangle {
    id: tile
    property string tint: "slate"
    property string symbol
    property string size: "regular"
    readonly property int step: ["regular", "medium", "large", "extraLarge"].indexOf(size)
    readonly property real side: [24, 28, 32, 52][Math.max(0, step)]
    readonly property real symbolSize: [12, 13.5, 15, 24][Math.max(0, step)]
    readonly property var stops: TesselFixed["squircle" + tint.charAt(0).toUpperCase() + tint.slice(1)]
                                 || TesselFixed.squircleSlate
    readonly property alias symbolItem: glyph

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side
    radius: [6, 7, 8, 13][Math.max(0, step)]
    gradient: Gradient {
        GradientStop { position: 0; color: tile.stops[0] }
        GradientStop { position: 1; color: tile.stops[1] }
    }
    TesselSymbol {
        id: glyph
        anchors.centerIn: parent
        name: tile.symbol
        size: tile.symbolSize
        color: TesselFixed.squircleInk
    }
}
