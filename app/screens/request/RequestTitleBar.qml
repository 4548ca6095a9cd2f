import QtQuick
import Tessel

// The panel's title row, 28 high: "Fernwick" centred and, at the trailing
// edge, the place in the queue when two or more questions wait.
Item {
    id: bar
    property string counter
    implicitWidth: 460
    implicitHeight: 28

    Text {
        anchors.centerIn: parent
        text: Strings.Request.windowTitle
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Tessel.palette.ink2
    }
    Text {
        objectName: "counter"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.counter !== ""
        text: bar.counter
        font.pixelSize: 12
        color: Tessel.palette.muted
    }
}
