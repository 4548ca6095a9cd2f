import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Panel

// The tray's panel window: frameless, on top, taking keys; as large as its
// content. Its colour is the kit's window colour, so that the window is
// opaque and its first frame paints each pixel once; the rounded corners
// are the window's shape (set by the tray item) with a hairline edge drawn
// along it. standalone makes it an ordinary window titled "Fernwick", for
// a desktop without a tray.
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
    color: root.color
    width: content.implicitWidth
    height: content.implicitHeight
    flags: standalone ? (Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowMinimizeButtonHint)
                      : (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint)

    // Sized by the content, not by the window, so that the panel lays
    // itself out the same whether or not the window is on the screen yet.
    TesselRoot {
        id: root
        fillsWindow: false
        PanelView {
            id: content
            objectName: "content"
            width: implicitWidth
            height: implicitHeight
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
        // The edge: only its line is painted, the inside stays the root's;
        // the card border's colour laid over the window's, as one opaque
        // colour that fills straight in.
        Rectangle {
            visible: !window.standalone
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.color: Qt.tint(Tessel.palette.win, Tessel.palette.cardBorder)
        }
    }
}
