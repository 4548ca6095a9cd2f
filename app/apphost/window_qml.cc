#include "app/apphost/window_qml.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include "app/tessel/engine_setup.h"

// The kit's module and the find bar the in-app web windows show too.
Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFindPlugin)

namespace fernwick::apphost {

void SetUpWindowEngine(QQmlEngine& engine) { tessel::installTessel(engine); }

const char kWindowQml[] = R"qml(
import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import QtWebEngine
import Tessel
import Fernwick.Find
Window {
    id: w
    property string appName
    property bool dark
    property var words
    property bool starting: false
    property var profile: null
    property real zoom: 1.0
    property url address
    property var host: null
    property var channel: null
    property string printMark
    property bool findShown: false
    // Set once closing was checked: the window then closes without asking.
    property bool mayClose: false
    // The core is away: the host bar shows.
    property bool hostGone: false
    readonly property int barHeight: bar.height
    readonly property var page: web.item
    // The page's own menus (Powers' ForWindow form), before the Window menu.
    property var pageMenus: []
    signal act(string name)
    signal pagePicked(string id)
    color: dark ? "#1e1e20" : "#ffffff"

    function edit(name) {
        if (name === "showFind") return setFindBar(true)
        if (name === "findNext") return find(findBar.text, false)
        if (name === "findPrevious") return find(findBar.text, true)
        if (name === "useSelectionForFind") return useSelectionForFind()
        if (!web.item) return
        const actions = { undo: WebEngineView.Undo, redo: WebEngineView.Redo, cut: WebEngineView.Cut,
                          copy: WebEngineView.Copy, paste: WebEngineView.Paste, selectAll: WebEngineView.SelectAll }
        web.item.triggerWebAction(actions[name])
    }
    function load() { if (web.item) web.item.url = w.address }
    // After the renderer ended: the document itself when address is given.
    function reloadDocument(address) {
        if (!web.item) return
        if (address) web.item.url = address; else web.item.reload()
    }
    function printPdf(path) { if (web.item) web.item.printToPdf(path) }

    // One step of find in the page: case-insensitive, wrapping.
    function find(text, backwards) {
        if (!web.item || text === "") {
            findBar.status = ""
            if (web.item) web.item.findText("")
            return
        }
        web.item.findText(text, backwards ? WebEngineView.FindBackward : 0)
    }
    function setFindBar(visible) {
        w.findShown = visible
        if (visible) {
            findBar.focusField()
        } else {
            findBar.status = ""
            if (web.item) { web.item.findText(""); web.item.forceActiveFocus() }
        }
    }
    function useSelectionForFind() {
        if (!web.item) return
        web.item.runJavaScript("String(window.getSelection())", function(result) {
            if (typeof result !== "string" || result === "") return
            setFindBar(true)
            findBar.text = result
            find(result, false)
        })
    }

    readonly property var menus: windowMenus.slice(0, 4).concat(pageMenus, windowMenus.slice(4))
    // The shortcuts of the page's menus' entries.
    readonly property var pageKeys: {
        const keys = []
        for (const m of pageMenus)
            for (const e of m.items)
                if (e.sequence !== "") keys.push(e)
        return keys
    }
    readonly property var windowMenus: [
        { title: appName, items: [ { name: "about", title: words.about + appName, key: "" }, { name: "" },
                                   { name: "quit", title: words.quitLead + appName, key: "Ctrl+Q" } ] },
        { title: words.menuFile, items: [ { name: "openInBrowser", title: words.openInBrowser, key: "" },
                                          { name: "showInFiles", title: words.showInFiles, key: "" }, { name: "" },
                                          { name: "print", title: words.print, key: "Ctrl+P" }, { name: "" },
                                          { name: "close", title: words.close, key: "Ctrl+W" }, { name: "" },
                                          { name: "uninstall", title: words.uninstallLead + appName + words.uninstallEnd,
                                            key: "" } ] },
        { title: words.menuEdit, items: [
            { name: "undo", title: words.undo, key: "Ctrl+Z" }, { name: "redo", title: words.redo, key: "Shift+Ctrl+Z" },
            { name: "" },
            { name: "cut", title: words.cut, key: "Ctrl+X" }, { name: "copy", title: words.copy, key: "Ctrl+C" },
            { name: "paste", title: words.paste, key: "Ctrl+V" }, { name: "selectAll", title: words.selectAll, key: "Ctrl+A" },
            { name: "" },
            { name: "showFind", title: words.findShow, key: "Ctrl+F" }, { name: "findNext", title: words.findNext, key: "Ctrl+G" },
            { name: "findPrevious", title: words.findPrevious, key: "Shift+Ctrl+G" },
            { name: "useSelectionForFind", title: words.findUseSelection, key: "Ctrl+E" } ] },
        { title: words.menuView, items: [
            { name: "reload", title: words.reload, key: "Ctrl+R" }, { name: "" },
            { name: "actualSize", title: words.actualSize, key: "Ctrl+0" }, { name: "zoomIn", title: words.zoomIn, key: "Ctrl++" },
            { name: "zoomOut", title: words.zoomOut, key: "Ctrl+-" }, { name: "" },
            { name: "fullScreen", title: words.fullScreen, key: "F11" } ] },
        { title: words.menuWindow, items: [
            { name: "minimize", title: words.minimize, key: "Ctrl+M" }, { name: "zoomWindow", title: words.zoomWindow, key: "" } ] }
    ]

    Rectangle {
        id: bar
        objectName: "menuBar"
        width: parent.width; height: 26
        color: w.dark ? "#2b2b2d" : "#f2f2f4"
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: w.dark ? "#3a3a3d" : "#d9d9de" }
        Row {
            x: 6; height: parent.height
            Repeater {
                model: w.menus
                Item {
                    required property var modelData
                    width: title.implicitWidth + 20; height: bar.height
                    Rectangle { anchors.fill: parent; anchors.margins: 2; radius: 4; visible: menu.opened
                                color: w.dark ? "#48484c" : "#dcdce1" }
                    Text { id: title; anchors.centerIn: parent; text: parent.modelData.title; textFormat: Text.PlainText
                           font.pixelSize: 13; font.bold: parent.modelData.title === w.appName
                           color: w.dark ? "#f2f2f4" : "#1d1d1f" }
                    MouseArea { anchors.fill: parent; onClicked: menu.opened ? menu.close() : menu.open() }
                    T.Popup {
                        id: menu
                        y: bar.height
                        padding: 4
                        implicitWidth: Math.max(200, items.implicitWidth + 8)
                        implicitHeight: items.implicitHeight + 8
                        background: Rectangle { radius: 6; color: w.dark ? "#2b2b2d" : "#ffffff"
                                                border.color: w.dark ? "#4a4a4e" : "#c7c7cc" }
                        contentItem: Column {
                            id: items
                            Repeater {
                                model: modelData.items
                                Item {
                                    id: entry
                                    required property var modelData
                                    readonly property bool on: modelData.name !== "" && modelData.enabled !== false
                                    readonly property bool lit: hover.containsMouse && on
                                    width: Math.max(192, label.implicitWidth + key.implicitWidth + 60)
                                    height: modelData.name === "" ? 9 : 24
                                    Rectangle { visible: entry.modelData.name === ""; anchors.centerIn: parent
                                                width: parent.width - 12; height: 1; color: w.dark ? "#4a4a4e" : "#d9d9de" }
                                    Rectangle { anchors.fill: parent; radius: 4; visible: entry.lit; color: "#0a72f0" }
                                    Text { x: 6; anchors.verticalCenter: parent.verticalCenter; visible: entry.modelData.checked === true
                                           text: "✓"; font.pixelSize: 12
                                           color: entry.lit || w.dark ? "#ffffff" : "#1d1d1f" }
                                    Text { id: label; x: 22; anchors.verticalCenter: parent.verticalCenter
                                           text: entry.modelData.title || ""; textFormat: Text.PlainText; font.pixelSize: 13
                                           opacity: entry.on ? 1 : 0.4
                                           color: entry.lit || w.dark ? "#ffffff" : "#1d1d1f" }
                                    Text { id: key; anchors.right: parent.right; anchors.rightMargin: 12
                                           anchors.verticalCenter: parent.verticalCenter
                                           text: entry.modelData.key || ""; textFormat: Text.PlainText; font.pixelSize: 12
                                           opacity: entry.on ? 1 : 0.4
                                           color: entry.lit ? "#ffffff" : (w.dark ? "#a1a1a6" : "#6e6e73") }
                                    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true
                                                enabled: entry.on
                                                onClicked: {
                                                    menu.close()
                                                    if (entry.modelData.name === "page") w.pagePicked(entry.modelData.id)
                                                    else w.act(entry.modelData.name)
                                                } }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Closing by the window manager goes through the same check as Ctrl+W.
    onClosing: function(close) {
        if (w.mayClose) return
        close.accepted = false
        w.act("close")
    }

    Shortcut { sequence: "Ctrl+Q"; onActivated: w.act("quit") }
    Shortcut { sequence: "Ctrl+R"; onActivated: w.act("reload") }
    Shortcut { sequence: "Ctrl+W"; onActivated: w.act("close") }
    Shortcut { sequence: "Ctrl+0"; onActivated: w.act("actualSize") }
    Shortcut { sequences: ["Ctrl++", "Ctrl+="]; onActivated: w.act("zoomIn") }
    Shortcut { sequence: "Ctrl+-"; onActivated: w.act("zoomOut") }
    Shortcut { sequence: "F11"; onActivated: w.act("fullScreen") }
    Shortcut { sequence: "Ctrl+M"; onActivated: w.act("minimize") }
    Shortcut { sequence: "Ctrl+P"; onActivated: w.act("print") }
    Shortcut { sequence: "Ctrl+F"; onActivated: w.act("showFind") }
    Shortcut { sequence: "Ctrl+G"; onActivated: w.act("findNext") }
    Shortcut { sequence: "Shift+Ctrl+G"; onActivated: w.act("findPrevious") }
    Shortcut { sequence: "Ctrl+E"; onActivated: w.act("useSelectionForFind") }
    Repeater {
        model: w.pageKeys
        Item {
            id: pageKey
            required property var modelData
            Shortcut { sequence: pageKey.modelData.sequence; enabled: pageKey.modelData.enabled !== false
                       onActivated: w.pagePicked(pageKey.modelData.id) }
        }
    }

    // The core went away: the page stays, but cannot save or use its powers.
    Rectangle {
        id: hostBar
        objectName: "hostBar"
        anchors { left: parent.left; right: parent.right; top: bar.bottom }
        visible: w.hostGone
        height: visible ? 30 : 0
        color: w.dark ? "#3a3321" : "#fff6d9"
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: w.dark ? "#57492a" : "#e8d9a8" }
        Text {
            anchors { left: parent.left; leftMargin: 12; right: openHost.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: w.words.hostGone || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: w.dark ? "#f2f2f4" : "#1d1d1f"
        }
        Rectangle {
            id: openHost
            objectName: "openFernwick"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: openLabel.implicitWidth + 20; height: 22; radius: 5
            color: openArea.pressed ? (w.dark ? "#5a5a5e" : "#d4d4d9") : (w.dark ? "#48484c" : "#ffffff")
            border.color: w.dark ? "#5a5a5e" : "#c7c7cc"
            Text { id: openLabel; anchors.centerIn: parent; text: w.words.openFernwick || ""; textFormat: Text.PlainText
                   font.pixelSize: 12; color: w.dark ? "#f2f2f4" : "#1d1d1f" }
            MouseArea { id: openArea; anchors.fill: parent; onClicked: w.act("openFernwick") }
        }
    }

    FindBar {
        id: findBar
        objectName: "findBar"
        anchors { left: parent.left; right: parent.right; top: hostBar.bottom }
        visible: w.findShown
        height: visible ? implicitHeight : 0
        Tessel.dark: w.dark
        onFind: function(text, backwards) { w.find(text, backwards) }
        onDone: w.setFindBar(false)
    }

    Item {
        id: content
        anchors { left: parent.left; right: parent.right; top: findBar.bottom; bottom: parent.bottom }
        Text {
            objectName: "starting"
            anchors.centerIn: parent
            visible: w.starting && !web.item
            text: w.words.starting || ""
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: w.dark ? "#c7c7cc" : "#4a4a4f"
        }
        Connections {
            target: w.profile
            ignoreUnknownSignals: true
            function onDownloadRequested(download) { if (w.host) w.host.download(download) }
        }
        Loader {
            id: web
            anchors.fill: parent
            active: w.profile !== null
            sourceComponent: WebEngineView {
                profile: w.profile
                zoomFactor: w.zoom
                // The page bridge's relay reaches it in a world of its own.
                webChannel: w.channel
                webChannelWorld: 1
                focus: true
                settings.fullScreenSupportEnabled: true
                // Each navigation, new window, dialog and file input goes to
                // the window's host; refused navigations are ignored.
                onNavigationRequested: function(request) {
                    if (!w.host || !w.host.navigate(request.url, request.isMainFrame))
                        request.action = WebEngineNavigationRequest.IgnoreRequest
                }
                onNewWindowRequested: function(request) { if (w.host) w.host.newWindow(request.requestedUrl, request.userInitiated) }
                onJavaScriptDialogRequested: function(request) {
                    if (!w.host || request.type > 2) return
                    request.accepted = true
                    w.host.dialog(request)
                }
                onFileDialogRequested: function(request) {
                    if (!w.host) return
                    request.accepted = true
                    w.host.chooseFiles(request)
                }
                onRenderProcessTerminated: function(status, code) {
                    if (status !== WebEngineView.NormalTerminationStatus && w.host) w.host.rendererEnded()
                }
                onJavaScriptConsoleMessage: function(level, message, line, source) {
                    if (w.host && w.printMark !== "" && message === w.printMark) w.host.printRequested()
                }
                onPdfPrintingFinished: function(path, ok) { if (w.host) w.host.printed(path, ok) }
                onFindTextFinished: function(result) {
                    findBar.status = result.numberOfMatches > 0 ? "" : (w.words.findNone || "")
                    if (w.host) w.host.findFinished(result.numberOfMatches)
                }
                onFullScreenRequested: function(request) {
                    request.accept()
                    if (request.toggleOn !== (w.visibility === Window.FullScreen)) w.act("fullScreen")
                }
            }
        }
    }
}
)qml";

}  // namespace fernwick::apphost
