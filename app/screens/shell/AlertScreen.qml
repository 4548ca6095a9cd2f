import QtQuick
import Fernwick.Shell

// The screen catalogue's view of one of the app's alerts by its operation
// ("askAboutUnsaved", "portTaken", ...), with the catalogue's sample texts.
Item {
    id: screen
    property QtObject model
    property string operation
    readonly property var alert: AlertSamples.of(operation)

    implicitWidth: content.width
    implicitHeight: content.height
    AlertContent {
        id: content
        anchors.centerIn: parent
        alertTitle: screen.alert.title
        message: screen.alert.message
        buttons: screen.alert.buttons
    }
}
