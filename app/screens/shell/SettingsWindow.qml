import QtQuick
import QtQuick.Window
import Tessel

// The settings window: the settings view in the kit's root.
Window {
    id: window
    property QtObject appModel
    title: Strings.Welcome.appName
    color: root.color

    TesselRoot {
        id: root
        fillsWindow: true
        SettingsView {
            objectName: "content"
            anchors.fill: parent
            model: window.appModel
        }
    }
}
