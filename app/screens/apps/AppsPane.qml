import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings
import Fernwick.Apps

// The Apps pane: its title, the notice that apps replace programs, the
// requests waiting for this pane, the three switches that govern apps, the
// warning while apps from elsewhere count as one's own, the stop notices
// and what runs now, the installed apps, the background services, the
// pages allowed to use services and the pages that can run commands. It
// reads the model's snapshot and acts only through the model; its own
// state is which confirmation is open, each field holding a copy of the
// record it is about, and the rename field's text. Below the switches the
// pane is one list of rows (AppsRows), made only in view of viewport (the
// scroller the pane sits at the top of, when it has one; all of them when
// not), and a new snapshot redraws only the rows that changed.
Item {
    id: appsPane
    property QtObject model
    property QtObject actions: null
    property Flickable viewport: null

    property var renaming: null
    property string newName: ""
    property var uninstalling: null
    property var locating: null
    property var revoking: null
    property var removingPage: null
    property var removingGrant: null
    property var sharedOffApp: null
    property bool dangerAsk: false
    property var activityFilter: []

    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    readonly property var prefs: snap ? snap.preferences : ({})

    implicitHeight: list.contentHeight

    function send(type, args) { if (appsPane.model) appsPane.model.send(type, args) }
    // Sends, or in a sample only says what would happen.
    function sendOrSay(type, args, note) {
        if (!appsPane.model) return
        if (appsPane.model.isSample) appsPane.model.say(note)
        else appsPane.model.send(type, args)
    }
    function copy(record) { return record === undefined || record === null ? null : JSON.parse(JSON.stringify(record)) }
    function appRecord(index) { return appsPane.snap ? copy(appsPane.snap.installedApps[index]) : null }

    // The row menus' effects on the app at index of installedApps.
    function openApp(entry) {
        sendOrSay("app.open", { "id": entry.id }, AppsFace.wouldOpen(entry.name))
    }
    function revealFile(entry) {
        sendOrSay("app.revealFile", { "id": entry.id }, AppsFace.wouldShowInFinder(entry.name))
    }
    function reveal(entry) {
        sendOrSay("app.reveal", { "id": entry.id }, AppsFace.wouldShowInFinder(entry.name))
    }
    function rename(entry) {
        const app = appRecord(entry.index)
        if (!app) return
        newName = app.name
        renaming = app
    }
    function uninstall(entry) { uninstalling = appRecord(entry.index) }
    function locate(entry) { locating = appRecord(entry.index) }
    function stop(run) { send("app.stop", { "id": run.appID, "run": run.id }) }

    AppsRows {
        id: rows
        objectName: "appsRows"
        source: appsPane.model
    }

    // The pane's top above its lists (the title, the notice that apps
    // replace programs, the waiting requests, the switches and the danger
    // notice), then the lists, each row made only while in view of
    // viewport.
    ViewportList {
        id: list
        objectName: "appsList"
        width: appsPane.width
        viewport: appsPane.viewport
        model: rows

        header: ColumnLayout {
            width: list.width
            spacing: 0

            Text {
                objectName: "paneTitle"
                Layout.bottomMargin: 12
                text: "Apps"
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
                color: appsPane.p.ink
            }

            // Installed apps now take the place of programs.
            TesselCard {
                objectName: "retiredBanner"
                visible: !!appsPane.snap && appsPane.snap.programsRetiredNotice === true
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 10
                    Text {
                        objectName: "retiredText"
                        Layout.fillWidth: true
                        text: Strings.Apps.retiredBanner
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: appsPane.p.ink
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        TesselButton {
                            objectName: "retiredDismiss"
                            kind: "primary"
                            text: Strings.Apps.retiredDismiss
                            onClicked: appsPane.send("prefs.set", { "key": "programsRetiredNotice", "value": true })
                        }
                    }
                }
            }

            WaitingRequestsGroup {
                objectName: "waitingRequests"
                model: appsPane.model
                pane: "apps"
                actions: appsPane.actions
            }

            AppsSwitchesCard {
                Layout.fillWidth: true
                pane: appsPane
            }

            TesselCard {
                objectName: "dangerNotice"
                visible: appsPane.prefs.dangerApps === true
                Layout.fillWidth: true
                Layout.topMargin: 10
                kind: "warn"
                TesselNoteRow { text: Strings.Apps.dangerOnNotice }
            }
        }

        delegate: AppsPaneCell {
            width: list.width
            pane: appsPane
        }
    }

    AppsConfirmations { pane: appsPane }
}
