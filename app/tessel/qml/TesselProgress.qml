import QtQuick
import QtQuick.Layouts
import Tessel

// A progress bar as wide as offered, filled to fraction, which is held to
// 0 through 1 (anything that is not a number reads as 0).
Rectangle {
    id: bar
    property real fraction: 0
    readonly property real shown: fraction > 0 ? Math.min(fraction, 1) : 0
    readonly property alias fill: fill

    Layout.fillWidth: true
    implicitWidth: 120
    implicitHeight: 6
    radius: height / 2
    color: Tessel.palette.segBg

    Rectangle {
        id: fill
        width: bar.width * bar.shown
        height: bar.height
        radius: bar.radius
        visible: width > 0
        color: TesselFixed.primary
    }
}
