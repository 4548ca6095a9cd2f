import QtQuick
import QtQuick.Layouts
import Tessel

// A card for folders inside folders at level "outer", "mid" or "inner";
// with on, the mid and inner levels draw their border in the accent.
Rectangle {
    id: nest
    property string level: "outer"
    property bool on: false
    default property alias content: column.data
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 20
    radius: level === "outer" ? 12 : level === "mid" ? 10 : 8
    color: level === "outer" ? p.card : level === "mid" ? p.card2 : p.cardSunk
    border.width: 1
    border.color: level === "outer" ? (nest.Tessel.dark ? Qt.rgba(246/255, 247/255, 249/255, 0.1) : TesselFixed.nestOuterBorder)
                : level === "mid" ? (on ? TesselFixed.nestMidOnBorder : p.cardBorder)
                : (on ? TesselFixed.nestInnerOnBorder : p.cardBorder)

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: nest.width - 24
        spacing: 0
    }
}
