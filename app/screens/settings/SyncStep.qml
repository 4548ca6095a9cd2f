import QtQuick
import Tessel

// One numbered step of connecting, as wide as it is given: the number in
// its ring beside the title, and the wrapping body below.
Column {
    id: step
    property int number
    property string title
    property string body
    readonly property var p: Tessel.palette

    spacing: 6

    Row {
        spacing: 7
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: step.p.card2
            border.color: step.p.cardBorder
            border.width: 1
            Text {
                objectName: "stepNumber"
                anchors.centerIn: parent
                text: step.number.toString()
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: step.p.ink
            }
        }
        Text {
            objectName: "stepTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, step.width - 25)
            text: step.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: step.p.ink
        }
    }
    Text {
        objectName: "stepBody"
        width: step.width
        text: step.body
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: 9.375  // 12.5 pixels
        color: step.p.ink2
    }
}
