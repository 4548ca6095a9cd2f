import QtQuick
import Tessel

// The account's avatar: its letter on a circle of the cobalt gradient, top
// to bottom; an empty letter leaves the circle empty.
Rectangle {
    id: avatar
    property string letter
    readonly property var stops: TesselFixed.squircleCobalt

    implicitWidth: 28
    implicitHeight: 28
    width: 28
    height: 28
    radius: 14
    gradient: Gradient {
        GradientStop { position: 0; color: avatar.stops[0] }
        GradientStop { position: 1; color: avatar.stops[1] }
    }
    Text {
        objectName: "avatarLetter"
        anchors.centerIn: parent
        text: avatar.letter
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: TesselFixed.squircleInk
    }
}
