import QtQuick
import QtQuick.Window
import QtWebEngine
import Tessel
import Fernwick.Find

// An in-app web window: the menus as a bar, the find bar when it shows and
// the web view of one core page on the app's profile. It passes every
// command to its controller (act) and offers the controller the functions
// that work the view.
Window {
    id: w
    property QtObject controller
    property var profile
    readonly property string findText: findBar.text
    readonly property var p: Tessel.palette
    readonly property bool pageCommands: w.active
    color: p.win

    function pageReload() { web.reload() }
    // Runs script in the page; the answer goes back to the controller
    // with tag (an empty tag wants none).
    function pageRun(script, tag) {
        web.runJavaScript(script, function(result) { if (tag !== "") w.controller.scriptAnswered(tag, result) })
    }
    onClosing: function(close) { close.accepted = w.controller.mayClose() }
    function pageReloadFromOrigin() { web.reloadAndBypassCache() }
    function pagePrint(path) { web.printToPdf(path) }
    function focusFind() { findBar.focusField() }
    function focusPage() { web.forceActiveFocus() }
    function pageFind(text, backwards) { web.findText(text, backwards ? WebEngineView.FindBackward : 0) }
    function setFindText(text) { findBar.text = text }
    function pageSelection() {
        web.runJavaScript("String(window.getSelection())", function(result) {
            w.controller.selectionFound(typeof result === "string" ? result : "")
        })
    }
    function pageEdit(name) {
        const actions = { undo: WebEngineView.Undo, redo: WebEngineView.Redo, cut: WebEngineView.Cut,
                          copy: WebEngineView.Copy, paste: WebEngineView.Paste, selectAll: WebEngineView.SelectAll }
        web.triggerWebAction(actions[name])
    }

    readonly property var menus: [
        { title: Strings.Welcome.appName, items: [
            { name: "settings", title: Strings.Menu.settings, key: "Ctrl+," },
            { name: "" },
            { name: "quit", title: Strings.Menu.quit, key: "Ctrl+Q" } ] },
        { title: "File", items: [
            { name: "openFile", title: Strings.Panel.openAFile, key: "Ctrl+O" },
            { name: "" },
            { name: "copyAddress", title: Strings.SafariWindow.copyAddress, key: "Shift+Ctrl+C",
              enabled: w.controller.canCopyAddress },
            { name: "print", title: Strings.SafariWindow.print, key: "Ctrl+P" } ] },
        { title: "Edit", items: [
            { name: "undo", title: "Undo", key: "Ctrl+Z" },
            { name: "redo", title: "Redo", key: "Shift+Ctrl+Z" },
            { name: "" },
            { name: "cut", title: "Cut", key: "Ctrl+X" },
            { name: "copy", title: "Copy", key: "Ctrl+C" },
            { name: "paste", title: "Paste", key: "Ctrl+V" },
            { name: "selectAll", title: "Select All", key: "Ctrl+A" },
            { name: "" },
            { name: "showFind", title: Strings.SafariWindow.findShow, key: "Ctrl+F" },
            { name: "findNext", title: Strings.SafariWindow.findNext, key: "Ctrl+G" },
            { name: "findPrevious", title: Strings.SafariWindow.findPrevious, key: "Shift+Ctrl+G" },
            { name: "useSelection", title: Strings.SafariWindow.findUseSelection, key: "Ctrl+E" } ] },
        { title: "View", items: [
            { name: "actualSize", title: Strings.SafariWindow.actualSize, key: "Ctrl+0" },
            { name: "zoomIn", title: Strings.SafariWindow.zoomIn, key: "Ctrl++" },
            { name: "zoomOut", title: Strings.SafariWindow.zoomOut, key: "Ctrl+-" },
            { name: "" },
            { name: "reload", title: Strings.SafariWindow.reload, key: "Ctrl+R" },
            { name: "back", title: Strings.SafariWindow.back, key: "Ctrl+[", enabled: web.canGoBack },
            { name: "forward", title: Strings.SafariWindow.forward, key: "Ctrl+]", enabled: web.canGoForward },
            { name: "" },
            { name: "fullScreen", title: "Enter Full Screen", key: "F11" } ] },
        { title: "Window", items: [
            { name: "close", title: "Close", key: "Ctrl+W" },
            { name: "minimize", title: "Minimize", key: "Ctrl+M" },
            { name: "zoomWindow", title: "Zoom", key: "" } ] }
    ]

    // The keys of the menus. Editing keys are the page's and the find
    // field's own.
    Repeater {
        model: [
            { keys: ["Ctrl+,"], name: "settings" }, { keys: ["Ctrl+Q"], name: "quit" },
            { keys: ["Ctrl+O"], name: "openFile" },
            { keys: ["Ctrl+Shift+C"], name: "copyAddress" }, { keys: ["Ctrl+P"], name: "print" },
            { keys: ["Ctrl+F"], name: "showFind" }, { keys: ["Ctrl+G"], name: "findNext" },
            { keys: ["Ctrl+Shift+G"], name: "findPrevious" }, { keys: ["Ctrl+E"], name: "useSelection" },
            { keys: ["Ctrl+0"], name: "actualSize" }, { keys: ["Ctrl++", "Ctrl+="], name: "zoomIn" },
            { keys: ["Ctrl+-"], name: "zoomOut" }, { keys: ["Ctrl+R"], name: "reload" },
            { keys: ["Ctrl+Shift+R"], name: "reloadFromOrigin" },
            { keys: ["Ctrl+[", "Alt+Left"], name: "back" }, { keys: ["Ctrl+]", "Alt+Right"], name: "forward" },
            { keys: ["F11"], name: "fullScreen" }, { keys: ["Ctrl+W"], name: "close" },
            { keys: ["Ctrl+M"], name: "minimize" }
        ]
        Item {
            id: key
            required property var modelData
            Shortcut {
                sequences: key.modelData.keys
                enabled: w.pageCommands
                onActivated: w.controller.act(key.modelData.name)
            }
        }
    }

    WebMenuBar {
        id: bar
        objectName: "menuBar"
        width: parent.width
        height: implicitHeight
        menus: w.menus
        onAct: name => w.controller.act(name)
    }

    FindBar {
        id: findBar
        objectName: "findBar"
        anchors.top: bar.bottom
        width: parent.width
        height: visible ? implicitHeight : 0
        visible: w.controller.findBarVisible
        status: w.controller.findStatus
        onFind: (text, backwards) => w.controller.find(text, backwards)
        onDone: w.controller.act("hideFind")
    }

    WebEngineView {
        id: web
        objectName: "webView"
        anchors.top: findBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        profile: w.profile
        focus: true
        settings.fullScreenSupportEnabled: true
        settings.javascriptCanOpenWindows: true
        // Every navigation and pop-up goes through the controller's policy.
        onNavigationRequested: function(request) { w.controller.navigationRequested(request) }
        onNewWindowRequested: function(request) {
            const view = w.controller.popupRequested(request.requestedUrl, request.userInitiated)
            if (view) request.openIn(view)
        }
        onWindowCloseRequested: w.controller.pageClosed()
        onRenderProcessTerminated: function(status, exitCode) {
            w.controller.rendererEnded(status === WebEngineView.NormalTerminationStatus)
        }
        onTitleChanged: w.controller.titleChanged()
        onUrlChanged: w.controller.urlChanged()
        onLoadingChanged: function(info) {
            if (info.status === WebEngineView.LoadStartedStatus) w.controller.loadStarted()
            if (info.status === WebEngineView.LoadSucceededStatus) w.controller.loadFinished()
        }
        onFindTextFinished: function(result) { w.controller.findFinished(result.numberOfMatches, result.activeMatch) }
        onPdfPrintingFinished: function(path, ok) { w.controller.pdfPrinted(path, ok) }
        onFullScreenRequested: function(request) {
            request.accept()
            if (request.toggleOn !== (w.visibility === Window.FullScreen)) w.controller.act("fullScreen")
        }
        // The page's alert, confirm, prompt and its own leave question go
        // to the controller, and so does a file input's chooser; a colour
        // or sign-in dialog is cancelled; no context menu shows.
        onJavaScriptDialogRequested: function(request) {
            request.accepted = true
            w.controller.pageDialog(request)
        }
        onContextMenuRequested: function(request) { request.accepted = true }
        onFileDialogRequested: function(request) {
            request.accepted = true
            w.controller.chooseFiles(request)
        }
        onColorDialogRequested: function(request) { request.accepted = true; request.dialogReject() }
        onAuthenticationDialogRequested: function(request) { request.accepted = true; request.dialogReject() }
        onTooltipRequested: function(request) { request.accepted = true }
    }
}
