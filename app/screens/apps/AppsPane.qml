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
// record it is about, and the rename field's text.
Item {
    id: appsPane
    property QtObject model
    property QtObject actions: null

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
    readonly property var lists: AppsFace.lists(model, snap) || ({})
    readonly property var prefs: snap ? snap.preferences : ({})

    implicitHeight: column.implicitHeight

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

    ColumnLayout {
        id: column
        width: appsPane.width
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

        // One card for each run that started for the first time after an
        // outside edit.
        Repeater {
            model: (appsPane.lists.stopNotices || []).length
            delegate: StopNoticeCard {
                required property int index
                readonly property var run: appsPane.lists.stopNotices[index] || ({})
                objectName: "stopNotice-" + run.id
                Layout.fillWidth: true
                Layout.topMargin: 10
                text: run.text || ""
                onStop: appsPane.stop(run)
            }
        }

        TesselGroupTitle {
            objectName: "runningTitle"
            visible: (appsPane.lists.running || []).length > 0
            text: Strings.Apps.runningNowTitle
        }
        RunningNowCard {
            objectName: "runningCard"
            visible: (appsPane.lists.running || []).length > 0
            Layout.fillWidth: true
            pane: appsPane
        }

        TesselGroupTitle {
            objectName: "installedTitle"
            text: Strings.Apps.installedTitle
        }
        TesselCard {
            objectName: "installedCard"
            Layout.fillWidth: true
            TesselNoteRow {
                objectName: "installedEmpty"
                visible: (appsPane.lists.windowed || []).length === 0
                text: Strings.Apps.empty
            }
            // By count, so that a new snapshot updates the rows in place.
            Repeater {
                model: (appsPane.lists.windowed || []).length
                delegate: ColumnLayout {
                    id: appEntry
                    required property int index
                    readonly property var entry: appLine.value
                    PaneLine {
                        id: appLine
                        lines: appsPane.lists.windowed
                        index: appEntry.index
                    }
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {
                        objectName: "divider"
                        visible: appEntry.index > 0
                    }
                    InstalledAppRow {
                        objectName: "app-" + appEntry.entry.id
                        Layout.fillWidth: true
                        pane: appsPane
                        entry: appEntry.entry
                    }
                }
            }
        }

        TesselGroupTitle {
            objectName: "servicesTitle"
            text: Strings.Apps.servicesTitle
        }
        TesselCard {
            objectName: "servicesCard"
            Layout.fillWidth: true
            TesselNoteRow {
                objectName: "servicesEmpty"
                visible: (appsPane.lists.services || []).length === 0
                text: Strings.Apps.servicesEmpty
            }
            Repeater {
                model: AppsFace.holdsView("ServiceRow") ? (appsPane.lists.services || []).length : 0
                delegate: ColumnLayout {
                    id: serviceEntry
                    required property int index
                    readonly property var entry: serviceLine.value
                    PaneLine {
                        id: serviceLine
                        lines: appsPane.lists.services
                        index: serviceEntry.index
                    }
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider { visible: serviceEntry.index > 0 }
                    Loader {
                        objectName: "service-" + serviceEntry.entry.id
                        Layout.fillWidth: true
                        source: "ServiceRow.qml"
                        onLoaded: {
                            item.pane = appsPane
                            item.entry = Qt.binding(() => serviceEntry.entry)
                        }
                    }
                }
            }
        }

        TesselGroupTitle {
            objectName: "grantsTitle"
            visible: (appsPane.lists.grants || []).length > 0
            text: Strings.Apps.serviceGrantsTitle
        }
        TesselCard {
            objectName: "grantsCard"
            visible: (appsPane.lists.grants || []).length > 0
            Layout.fillWidth: true
            Repeater {
                model: (appsPane.lists.grants || []).length
                delegate: ColumnLayout {
                    id: grantEntry
                    required property int index
                    readonly property var grant: grantLine.value
                    PaneLine {
                        id: grantLine
                        lines: appsPane.lists.grants
                        index: grantEntry.index
                    }
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {
                        objectName: "divider"
                        visible: grantEntry.index > 0
                    }
                    TesselRow {
                        objectName: "grant-" + grantEntry.grant.id
                        title: grantEntry.grant.title || ""
                        subtitle: grantEntry.grant.subtitle || ""
                        trailing: appsPane.lists.canRemoveGrant ? grantRemove : null
                        Component {
                            id: grantRemove
                            TesselButton {
                                objectName: "removeGrant-" + grantEntry.grant.id
                                kind: "plain"
                                text: Strings.Apps.removeKept
                                onClicked: appsPane.removingGrant = appsPane.copy(appsPane.snap.serviceGrants[grantEntry.grant.index])
                            }
                        }
                    }
                }
            }
        }

        TesselGroupTitle {
            objectName: "pagesTitle"
            visible: (appsPane.lists.pages || []).length > 0
            text: Strings.Apps.pagesTitle
        }
        TesselCard {
            objectName: "pagesCard"
            visible: (appsPane.lists.pages || []).length > 0
            Layout.fillWidth: true
            Repeater {
                model: (appsPane.lists.pages || []).length
                delegate: ColumnLayout {
                    id: pageEntry
                    required property int index
                    readonly property var page: pageLine.value
                    PaneLine {
                        id: pageLine
                        lines: appsPane.lists.pages
                        index: pageEntry.index
                    }
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {
                        objectName: "divider"
                        visible: pageEntry.index > 0
                    }
                    TesselRow {
                        objectName: "page-" + pageEntry.page.id
                        title: pageEntry.page.title || ""
                        subtitle: pageEntry.page.subtitle || ""
                        trailing: appsPane.lists.canRevokePage ? pageRemove : null
                        Component {
                            id: pageRemove
                            TesselButton {
                                objectName: "removePage-" + pageEntry.page.id
                                kind: "plain"
                                text: Strings.Apps.pageRemove
                                onClicked: appsPane.removingPage = appsPane.copy(appsPane.snap.pageGrants[pageEntry.page.index])
                            }
                        }
                    }
                }
            }
        }
    }

    AppsConfirmations { pane: appsPane }
}
