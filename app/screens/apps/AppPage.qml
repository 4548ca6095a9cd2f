import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings
import Fernwick.Apps

// The page of one installed app: the back button and the app's name, and
// one card of every section that shows and withdraws what the app may do.
// The app is the first of appID in the snapshot, looked up on every
// redraw; without one the page is empty. Its own state: the copies of the
// app that its two questions are about (revoking, sharedOffApp) and the
// filter of its activity list.
Item {
    id: page
    property QtObject model
    property QtObject actions: null
    property string appID

    property var revoking: null
    property var sharedOffApp: null
    property var activityFilter: []

    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    // The face hands out the same object while the app reads the same,
    // and of one that changed the same members where they read the same:
    // each section is handed the new details only when a member it reads
    // changed, so only those sections redraw.
    readonly property var fresh: model ? AppPageFace.details(model, snap, appID) : null
    property var app: null
    // Each section with the members it reads, made once.
    property var parts: []
    readonly property var none: ({})
    onFreshChanged: if (fresh !== app) take(fresh)
    Component.onCompleted: {
        parts = [[codeState, ["codeState"]], [clipboard, ["clipboard"]], [follow, ["id", "follows"]],
                 [claim, ["id", "claim"]], [kept, ["id", "kept"]], [askAI, ["id", "askAI"]],
                 [shared, ["id", "index", "hasShared"]], [fullAccess, ["id", "fullAccess"]],
                 [allowed, ["id", "allowed"]], [never, ["id", "index", "never"]],
                 [activity, ["id", "activity"]]]
        take(fresh)
    }
    // Plain loops, so that a new snapshot makes no values here.
    function take(next) {
        app = next
        const shown = next || none
        for (let i = 0; i < parts.length; ++i) {
            const section = parts[i][0], keys = parts[i][1]
            for (let k = 0; k < keys.length; ++k)
                if (section.app[keys[k]] !== shown[keys[k]]) {
                    section.app = shown
                    break
                }
        }
    }

    implicitHeight: app ? column.implicitHeight : 0

    function send(type, args) { if (page.model) page.model.send(type, args) }
    function copy(record) { return record === undefined || record === null ? null : JSON.parse(JSON.stringify(record)) }
    function appRecord(index) { return page.snap ? copy(page.snap.installedApps[index]) : null }
    // Empties a field once its alert has gone, unless it was filled again
    // meanwhile.
    function clearLater(field) {
        const was = page[field]
        Qt.callLater(() => { if (page[field] === was) page[field] = null })
    }

    ColumnLayout {
        id: column
        visible: !!page.app
        width: page.width
        spacing: 0

        RowLayout {
            objectName: "pageHeader"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            spacing: 10
            TesselBackButton {
                objectName: "backButton"
                onClicked: if (page.model) page.model.setRoute({ "pane": { "_0": "apps" } })
            }
            Text {
                objectName: "pageTitle"
                text: page.app ? page.app.name : ""
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
                color: page.p.ink
            }
            Item { Layout.fillWidth: true }
        }

        TesselCard {
            objectName: "appCard"
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                // Each section's app is set by take().
                CodeStateSection { id: codeState }
                ClipboardReadsSection { id: clipboard }
                FollowSection { id: follow; owner: page }
                ClaimSection { id: claim; owner: page }
                KeptSection { id: kept; owner: page }
                AskAISection { id: askAI; owner: page }
                SharedSection { id: shared; owner: page }
                FullAccessSection { id: fullAccess; owner: page }
                AllowedSection { id: allowed; owner: page }
                NeverSection { id: never; owner: page }
                ActivitySection { id: activity; owner: page }
            }
        }
    }

    onRevokingChanged: if (revoking) revokeAlert.open()
    onSharedOffAppChanged: if (sharedOffApp) sharedOffAlert.open()

    SettingsAlert {
        id: revokeAlert
        objectName: "revokeAlert"
        title: AppsFace.revokeAllTitle(page.revoking)
        message: Strings.Apps.revokeAllBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.revokeAllConfirm
        cancelTitle: Strings.Apps.revokeAllCancel
        onConfirmed: {
            const app = page.revoking
            page.revoking = null
            if (app) page.send("app.revokeAll", { "id": app.id })
        }
        onClosed: page.clearLater("revoking")
    }
    SettingsAlert {
        id: sharedOffAlert
        objectName: "sharedOffAlert"
        readonly property var question: AppsFace.sharedOffQuestion(page.sharedOffApp)
        title: question.title || ""
        message: question.message || ""
        messageFormat: Text.PlainText
        actionKind: "primary"
        actionTitle: question.confirm || ""
        cancelTitle: Strings.FolderPage.cancel
        onConfirmed: {
            const app = page.sharedOffApp
            page.sharedOffApp = null
            if (app) page.send("app.setShared", { "id": app.id, "on": false })
        }
        onClosed: page.clearLater("sharedOffApp")
    }
}
