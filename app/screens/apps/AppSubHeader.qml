import QtQuick
import QtQuick.Layouts
import Tessel

// The header of a section of one app's details: its title on the left
// (11.5 semibold, muted) and the optional controls on the right, 14 in at
// the sides, 10 above and 4 below.
Item {
    id: header
    property string title
    property Component trailing: null
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 14
    implicitWidth: line.implicitWidth + 28

    RowLayout {
        id: line
        x: 14
        y: 10
        width: header.width - 28
        spacing: 0
        Text {
            objectName: "subHeaderTitle"
            Layout.alignment: Qt.AlignVCenter
            text: header.title
            textFormat: Text.PlainText
            font.pointSize: 8.625  // 11.5 pixels
            font.weight: Font.DemiBold
            color: header.p.muted
        }
        Item { Layout.fillWidth: true }
        Loader {
            active: header.trailing !== null
            visible: active
            sourceComponent: header.trailing
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
