import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Panel

// The tray's panel window: frameless, on top, taking keys, with rounded
// corners; as large as its content. standalone makes it an ordinary window
// titled "Fernwick", for a desktop without a tray.
Window {
    id: window
    property QtObject appModel
    property bool standalone: false
    signal openMenu()
    signal openDashboard()
    signal openSettings(string pane)
    signal answer(string itemID)
    signal quit()
    signal openFile()
    signal installApp()
    signal restartToUpdate()
    signal openDocument(string documentID)
    title: "Fernwick"
    color: standalone ? root.color : "transparent"
    width: content.implicitWidth
    height: content.implicitHeight
    flags: standalone ? (Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowMinimizeButtonHint)
                      : (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint)

    TesselRoot {
        id: root
        fillsWindow: true
        color: window.standalone ? Tessel.palette.win : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: window.standalone ? 0 : 12
            color: Tessel.palette.win
            border.color: window.standalone ? "transparent" : Tessel.palette.cardBorder
            PanelView {
                id: content
                objectName: "content"
                anchors.fill: parent
                model: window.appModel
                onOpenMenu: window.openMenu()
                onOpenDashboard: window.openDashboard()
                onOpenSettings: (pane) => window.openSettings(pane)
                onAnswer: (itemID) => window.answer(itemID)
                onQuit: window.quit()
                onOpenFile: window.openFile()
                onInstallApp: window.installApp()
                onRestartToUpdate: window.restartToUpdate()
                onOpenDocument: (documentID) => window.openDocument(documentID)
            }
        }
    }
}
