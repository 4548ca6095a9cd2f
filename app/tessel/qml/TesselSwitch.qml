import QtQuick
import QtQuick.Templates as T
import Tessel

// The kit's switch: a capsule track in the accent colour when on, with a
// round knob; the text names it for assistive tools and is not drawn.
T.Switch {
    id: control
    readonly property var p: Tessel.palette

    implicitWidth: 32
    implicitHeight: 18
    padding: 0
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        width: 32
        height: 18
        radius: 9
        color: control.checked ? TesselFixed.switchOn : control.p.switchOff
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 14
            height: 14
            radius: 7
            color: TesselFixed.knob
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
        }
    }
    contentItem: Item {}
}
