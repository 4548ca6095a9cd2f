import QtQuick
import QtQuick.Layouts
import Tessel

// The welcome window's content: its title and its two buttons, which emit
// openFile and openDashboard.
Item {
    id: view
    property QtObject model
    signal openFile()
    signal openDashboard()

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 64

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 32
        spacing: 18

        Text {
            Layout.fillWidth: true
            text: Strings.Welcome.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Tessel.palette.ink
        }
        RowLayout {
            spacing: 10
            TesselButton {
                objectName: "openFile"
                text: Strings.Welcome.openFile
                onClicked: view.openFile()
            }
            TesselButton {
                objectName: "openDashboard"
                kind: "primary"
                text: Strings.Welcome.openDashboard
                onClicked: view.openDashboard()
            }
        }
    }
}
