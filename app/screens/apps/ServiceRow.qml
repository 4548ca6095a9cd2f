import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Apps

// One background service in the Apps pane: its row with its state and the
// menu of what can be done with it, then the same sections as the app's
// page (without the claim, and the kept ones only while it keeps any), its
// callers and its activity. pane is the Apps pane, whose state the
// sections fill and whose one activity filter serves every service; entry
// is the service's line of the pane's lists.
ColumnLayout {
    id: service
    property Item pane
    property var entry: ({})
    // The face hands out the same object while the app reads the same,
    // and of one that changed the same members where they read the same:
    // each section is handed the new details only when a member it reads
    // changed, so only those sections redraw.
    readonly property var fresh: pane && entry && entry.index !== undefined
                                 ? (AppPageFace.detailsAt(pane.model, pane.snap, entry.index) || ({})) : ({})
    property var app: ({})
    // Each section with the members it reads, made once.
    property var parts: []
    onFreshChanged: if (fresh !== app) take(fresh)
    Component.onCompleted: {
        parts = [[codeState, ["codeState"]], [clipboard, ["clipboard"]], [follow, ["id", "follows"]],
                 [kept, ["id", "kept"]], [askAI, ["id", "askAI"]], [shared, ["id", "index", "hasShared"]],
                 [fullAccess, ["id", "fullAccess"]], [allowed, ["id", "allowed"]],
                 [never, ["id", "index", "never"]], [callers, ["callers", "canRemoveCaller"]],
                 [activity, ["id", "activity"]]]
        take(fresh)
    }
    // Plain loops, so that a new snapshot makes no values here.
    function take(next) {
        app = next
        for (let i = 0; i < parts.length; ++i) {
            const section = parts[i][0], keys = parts[i][1]
            for (let k = 0; k < keys.length; ++k)
                if (section.app[keys[k]] !== next[keys[k]]) {
                    section.app = next
                    break
                }
        }
    }
    readonly property var svc: app.service || ({})
    // The menu is made again only when these change, not with each new
    // line of the service.
    readonly property bool live: svc.live === true
    readonly property var p: Tessel.palette
    readonly property bool missing: app.missing === true

    spacing: 0

    TesselRow {
        objectName: "serviceMain"
        Layout.fillWidth: true
        title: service.svc.title || ""
        subtitle: service.svc.subtitle || ""
        leading: Component {
            TesselSymbol {
                objectName: "serviceIcon"
                name: "gearshape.2"
                size: 14
                color: service.missing ? service.p.warnFg : service.p.muted
            }
        }
        trailing: Component {
            RowLayout {
                spacing: 8
                TesselPill {
                    objectName: "servicePill"
                    level: service.svc.level || "served"
                    text: service.svc.status || ""
                }
                TesselMenuButton {
                    objectName: "serviceMenu"
                    Accessible.name: service.svc.title || ""
                    items: [
                        service.live ? { "key": "stop", "text": Strings.Apps.serviceStopButton } : null,
                        { "key": "restart", "text": Strings.Apps.serviceRestartButton },
                        { "separator": true },
                        { "key": "open", "text": Strings.Apps.serviceOpenFile },
                        service.missing ? { "key": "locate", "text": Strings.Apps.locate }
                                        : { "key": "showHTMLFile", "text": Strings.Apps.showHTMLFile },
                        { "separator": true },
                        { "key": "rename", "text": Strings.Apps.rename },
                        { "key": "uninstall", "text": Strings.Apps.uninstall }
                    ].filter(i => i !== null)
                    onPicked: key => {
                        const e = service.entry
                        const id = e.id
                        const would = AppsFace.wouldOpen(e.name)
                        if (key === "stop") service.pane.sendOrSay("app.stopService", { "id": id }, would)
                        else if (key === "restart") service.pane.sendOrSay("app.restartService", { "id": id }, would)
                        else if (key === "open") service.pane.openApp(e)
                        else if (key === "locate") service.pane.locate(e)
                        else if (key === "showHTMLFile") service.pane.revealFile(e)
                        else if (key === "rename") service.pane.rename(e)
                        else if (key === "uninstall") service.pane.uninstall(e)
                    }
                }
            }
        }
    }
    // Each section's app is set by take().
    CodeStateSection { id: codeState }
    ClipboardReadsSection { id: clipboard }
    FollowSection { id: follow; owner: service.pane }
    KeptSection { id: kept; owner: service.pane; showsEmpty: false }
    AskAISection { id: askAI; owner: service.pane }
    SharedSection { id: shared; owner: service.pane }
    FullAccessSection { id: fullAccess; owner: service.pane }
    AllowedSection { id: allowed; owner: service.pane }
    NeverSection { id: never; owner: service.pane; rowTitle: Strings.Apps.revokeAll }
    ServiceCallersSection { id: callers; owner: service.pane }
    ActivitySection { id: activity; owner: service.pane }
}
