import QtQuick
import QtQuick.Templates as T
import Tessel

// The small square chevron button at the head of a sub-page; its clicked
// signal is the action, once per click anywhere on the square.
T.Button {
    id: button
    readonly property var p: Tessel.palette

    implicitWidth: 27
    implicitHeight: 27
    padding: 0
    opacity: !enabled ? 0.45 : down ? 0.7 : 1

    contentItem: Item {
        TesselSymbol {
            anchors.centerIn: parent
            name: "chevron.left"
            size: 12
            color: button.p.ink2
        }
    }
    background: Rectangle {
        radius: 7
        color: button.p.btnPlainBg
        border.width: 1
        border.color: button.p.cardBorder
    }
}
