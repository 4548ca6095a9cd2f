import QtQuick
import Tessel

// The kit's busy mark for work of unknown length: eight short spokes round
// a centre, fading one after another, turning while it is shown. size is
// "small" (16 wide, beside a row's text) or "regular" (20).
Item {
    id: spinner
    property string size: "small"
    property color color: Tessel.palette.muted
    readonly property real side: size === "regular" ? 20 : 16
    readonly property bool spinning: turn.running

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side

    Item {
        id: wheel
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: (spinner.side - width) / 2
                y: 0
                width: Math.max(1.5, spinner.side / 9)
                height: spinner.side * 0.3
                radius: width / 2
                color: spinner.color
                opacity: 1 - index * 0.11
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: spinner.side / 2
                    angle: -index * 45
                }
            }
        }
        RotationAnimator on rotation {
            id: turn
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}
