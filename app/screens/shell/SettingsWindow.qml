import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Settings

// The settings window: the settings view in the kit's root, its calls
// passed on.
Window {
    id: window
    property QtObject appModel
    signal openDashboard()
    signal showWelcome()
    signal answer(string itemID)
    title: Strings.Welcome.appName
    color: root.color

    TesselRoot {
        id: root
        fillsWindow: true
        SettingsView {
            objectName: "content"
            anchors.fill: parent
            model: window.appModel
            onOpenDashboard: window.openDashboard()
            onShowWelcome: window.showWelcome()
            onAnswer: itemID => window.answer(itemID)
        }
    }
}
