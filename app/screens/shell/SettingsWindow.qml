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
    signal openURL(string url)
    // The app's keys: its settings and its quit, and this window's close
    // and minimise.
    signal showSettings()
    signal quit()
    title: Strings.Welcome.appName
    color: root.color

    Shortcut { sequence: "Ctrl+,"; onActivated: window.showSettings() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: window.quit() }
    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }
    Shortcut { sequence: "Ctrl+M"; onActivated: window.showMinimized() }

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
            onOpenURL: url => window.openURL(url)
        }
    }
}
