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

    // Empties a confirmation's field once the alert has gone, unless it was
    // filled again meanwhile.
    function clearLater(field) {
        const was = appsPane[field]
        Qt.callLater(() => {
            if (appsPane[field] === was) appsPane[field] = field === "dangerAsk" ? false : null
        })
    }

    onRenamingChanged: if (renaming) {
        renameAlert.fieldText = newName
        renameAlert.open()
    }
    onUninstallingChanged: if (uninstalling) uninstallAlert.open()
    onRemovingGrantChanged: if (removingGrant) grantAlert.open()
    onRevokingChanged: if (revoking) revokeAlert.open()
    onSharedOffAppChanged: if (sharedOffApp) sharedOffAlert.open()
    onDangerAskChanged: if (dangerAsk) dangerAlert.open()
    onRemovingPageChanged: if (removingPage) pageAlert.open()
    onLocatingChanged: if (locating) {
        const asked = locating
        AppsFace.chooseFile(appsPane.model, function(path) {
            if (appsPane.locating && path) appsPane.send("app.locate", { "id": appsPane.locating.id, "path": path })
            if (appsPane.locating === asked) appsPane.locating = null
        })
    }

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

        // The three switches.
        TesselCard {
            objectName: "switchesCard"
            Layout.fillWidth: true
            TesselRow {
                objectName: "appsRow"
                title: Strings.Apps.showInstall
                subtitle: Strings.Apps.showInstallSub
                trailing: Component {
                    TesselSwitch {
                        objectName: "appsSwitch"
                        text: Strings.Apps.showInstall
                        checked: appsPane.prefs.pageApps === true
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => appsPane.prefs.pageApps === true)
                            appsPane.send("prefs.set", { "key": "pageApps", "value": on })
                        }
                    }
                }
            }
            TesselRowDivider {
                objectName: "aiReadDivider"
                visible: appsPane.prefs.pageApps === true
            }
            TesselRow {
                objectName: "aiReadRow"
                visible: appsPane.prefs.pageApps === true
                title: Strings.Apps.aiRead
                subtitle: Strings.Apps.aiReadSub
                trailing: Component {
                    TesselSwitch {
                        objectName: "aiReadSwitch"
                        text: Strings.Apps.aiRead
                        checked: appsPane.prefs.aiReadApps === true
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => appsPane.prefs.aiReadApps === true)
                            appsPane.send("prefs.set", { "key": "aiReadApps", "value": on })
                        }
                    }
                }
            }
            TesselRowDivider { objectName: "dangerDivider" }
            TesselRow {
                objectName: "dangerRow"
                title: Strings.Apps.dangerTitle
                subtitle: Strings.Apps.dangerSub
                trailing: Component {
                    TesselSwitch {
                        objectName: "dangerSwitch"
                        text: Strings.Apps.dangerTitle
                        checked: appsPane.prefs.dangerApps === true
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => appsPane.prefs.dangerApps === true)
                            // Turning it on asks first; off goes at once.
                            if (on) appsPane.dangerAsk = true
                            else appsPane.send("apps.setDanger", { "on": false })
                        }
                    }
                }
            }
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

    // The confirmations, each open while its field holds a copy; going
    // away by any means empties the field (after the confirming button has
    // read it).
    SettingsAlert {
        id: renameAlert
        objectName: "renameAlert"
        title: AppsFace.renameTitle(appsPane.renaming)
        message: Strings.Apps.renameNote
        messageFormat: Text.PlainText
        cancelFirst: false
        actionKind: "primary"
        actionTitle: Strings.Apps.renameConfirm
        cancelTitle: Strings.Apps.renameCancel
        hasField: true
        fieldPlaceholder: Strings.Apps.renameField
        onFieldTextChanged: appsPane.newName = fieldText
        onConfirmed: {
            const app = appsPane.renaming
            appsPane.renaming = null
            if (app) appsPane.send("app.rename", { "id": app.id, "name": appsPane.newName })
        }
        onClosed: appsPane.clearLater("renaming")
    }
    SettingsAlert {
        id: uninstallAlert
        objectName: "uninstallAlert"
        title: AppsFace.uninstallTitle(appsPane.uninstalling)
        message: AppsFace.uninstallMessage(appsPane.uninstalling)
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.uninstallConfirm
        cancelTitle: Strings.Apps.uninstallCancel
        onConfirmed: {
            const app = appsPane.uninstalling
            appsPane.uninstalling = null
            if (app) appsPane.send("app.uninstall", { "id": app.id })
        }
        onClosed: appsPane.clearLater("uninstalling")
    }
    SettingsAlert {
        id: grantAlert
        objectName: "grantAlert"
        title: AppsFace.grantRemoveTitle(appsPane.removingGrant)
        message: Strings.Apps.serviceGrantRemoveBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.pageRemoveConfirm
        cancelTitle: Strings.Apps.pageRemoveCancel
        onConfirmed: {
            const grant = appsPane.removingGrant
            appsPane.removingGrant = null
            if (grant) appsPane.send("serviceGrant.remove", { "id": grant.id })
        }
        onClosed: appsPane.clearLater("removingGrant")
    }
    SettingsAlert {
        id: revokeAlert
        objectName: "revokeAlert"
        title: AppsFace.revokeAllTitle(appsPane.revoking)
        message: Strings.Apps.revokeAllBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.revokeAllConfirm
        cancelTitle: Strings.Apps.revokeAllCancel
        onConfirmed: {
            const app = appsPane.revoking
            appsPane.revoking = null
            if (app) appsPane.send("app.revokeAll", { "id": app.id })
        }
        onClosed: appsPane.clearLater("revoking")
    }
    SettingsAlert {
        id: sharedOffAlert
        objectName: "sharedOffAlert"
        readonly property var question: AppsFace.sharedOffQuestion(appsPane.sharedOffApp)
        title: question.title || ""
        message: question.message || ""
        messageFormat: Text.PlainText
        actionKind: "primary"
        actionTitle: question.confirm || ""
        cancelTitle: Strings.FolderPage.cancel
        onConfirmed: {
            const app = appsPane.sharedOffApp
            appsPane.sharedOffApp = null
            if (app) appsPane.send("app.setShared", { "id": app.id, "on": false })
        }
        onClosed: appsPane.clearLater("sharedOffApp")
    }
    SettingsAlert {
        id: dangerAlert
        objectName: "dangerAlert"
        readonly property var question: AppsFace.dangerQuestion()
        title: question.title || ""
        message: question.message || ""
        messageFormat: Text.PlainText
        actionTitle: question.confirm || ""
        cancelTitle: Strings.FolderPage.cancel
        onConfirmed: {
            const asked = appsPane.dangerAsk
            appsPane.dangerAsk = false
            if (asked) appsPane.send("apps.setDanger", { "on": true })
        }
        onClosed: appsPane.clearLater("dangerAsk")
    }
    SettingsAlert {
        id: pageAlert
        objectName: "pageAlert"
        title: AppsFace.pageRemoveTitle(appsPane.removingPage)
        message: Strings.Apps.pageRemoveBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.pageRemoveConfirm
        cancelTitle: Strings.Apps.pageRemoveCancel
        onConfirmed: {
            const grant = appsPane.removingPage
            appsPane.removingPage = null
            if (grant) appsPane.send("page.revoke", { "id": grant.id })
        }
        onClosed: appsPane.clearLater("removingPage")
    }
}
