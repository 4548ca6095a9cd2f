import QtQuick
import Tessel

// A rounded-square tile with its colour's gradient and a white symbol.
// color is one of slate, sky, amber, cobalt, rose, jade, teal, plum, red;
// size one of regular, medium, large, extraLarge.
Rectangle {
    id: tile
    property string tint: "slate"
    property string symbol
    property string size: "regular"
    readonly property real side: size === "extraLarge" ? 56 : size === "large" ? 44 : size === "medium" ? 36 : 28
    readonly property var tops: ({ slate: "#8a93a6", sky: "#5fb4f0", amber: "#f2b34a", cobalt: "#4f74e6",
                                   rose: "#f07a9a", jade: "#3fbf8a", teal: "#3fb3b8", plum: "#a46ad6",
                                   red: "#ef5b5b" })
    readonly property var bottoms: ({ slate: "#5d6578", sky: "#2f86cf", amber: "#d98a16", cobalt: "#2e4fc0",
                                      rose: "#d24a70", jade: "#1f9566", teal: "#1f8a90", plum: "#7d45b3",
                                      red: "#c93434" })

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side
    radius: side * 0.27
    gradient: Gradient {
        GradientStop { position: 0; color: tile.tops[tile.tint] || tile.tops.slate }
        GradientStop { position: 1; color: tile.bottoms[tile.tint] || tile.bottoms.slate }
    }
    TesselSymbol {
        anchors.centerIn: parent
        name: tile.symbol
        size: Math.round(tile.side * 0.55)
        color: "white"
    }
}
