import QtQuick
import QtQuick.Templates as T
import Tessel

// The kit's switch: a capsule track in the accent colour when on, with a
// round knob (38 by 22, the knob 18); the text names it for assistive
// tools and is not drawn.
T.Switch {
    id: control
    readonly property var p: Tessel.palette

    implicitWidth: 38
    implicitHeight: 22
    padding: 0
    opacity: enabled ? 1 : 0.45

    readonly property alias knob: knob
    indicator: Rectangle {
        width: 38
        height: 22
        radius: 11
        color: control.checked ? TesselFixed.switchOn : control.p.switchOff
        Rectangle {
            id: knob
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 18
            height: 18
            radius: 9
            color: TesselFixed.knob
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
        }
    }
    contentItem: Item {}
}
