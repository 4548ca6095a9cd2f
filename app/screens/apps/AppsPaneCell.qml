import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings
import Fernwick.Apps

// One row of the Apps pane's list (AppsRows): a stop notice's warning card,
// a group's title, or a row of its card with its stretch of the card behind
// it (the rounded top for the first row, the bottom for the last) and, but
// for the first, the hairline above it. An installed app is an
// InstalledAppRow, a service the module's ServiceRow; runs, grants, pages
// and the notes are drawn here. What a row does is the pane's.
Item {
    id: cell
    required property string kind
    required property string group
    required property bool first
    required property bool last
    required property var row
    property Item pane
    readonly property var p: Tessel.palette
    readonly property bool carded: kind !== "title" && kind !== "stopNotice"
    readonly property bool divided: carded && !first
    // The names below follow this, which changes only with the record's
    // id, so that a new line of the same record makes no new names.
    readonly property string rowID: row.id || ""

    objectName: group + "Cell"
    height: (divided ? 1 : 0) + body.height

    CardPiece {
        visible: cell.carded
        width: cell.width
        height: cell.height
        first: cell.first
        last: cell.last
    }
    TesselRowDivider {
        objectName: cell.kind === "agentNote" ? "agentNoteDivider" : "divider"
        visible: cell.divided
        width: cell.width
    }
    Loader {
        id: body
        y: cell.divided ? 1 : 0
        width: cell.width
        sourceComponent: cell.kind === "stopNotice" ? stopNotice
                         : cell.kind === "title" ? title
                         : cell.kind === "empty" ? empty
                         : cell.kind === "run" ? run
                         : cell.kind === "agentNote" ? agentNote
                         : cell.kind === "app" ? app
                         : cell.kind === "service" ? service
                         : cell.kind === "grant" || cell.kind === "page" ? grant : null
    }

    Component {
        id: stopNotice
        // 10 of room above each notice's card.
        Item {
            implicitHeight: notice.implicitHeight + 10
            StopNoticeCard {
                id: notice
                objectName: "stopNotice-" + cell.rowID
                y: 10
                width: parent.width
                text: cell.row.text || ""
                onStop: cell.pane.stop(cell.row)
            }
        }
    }
    Component {
        id: title
        TesselGroupTitle {
            objectName: cell.group + "Title"
            text: cell.group === "running" ? Strings.Apps.runningNowTitle
                  : cell.group === "installed" ? Strings.Apps.installedTitle
                  : cell.group === "services" ? Strings.Apps.servicesTitle
                  : cell.group === "grants" ? Strings.Apps.serviceGrantsTitle
                  : cell.group === "pages" ? Strings.Apps.pagesTitle : ""
        }
    }
    Component {
        id: empty
        TesselNoteRow {
            objectName: cell.group + "Empty"
            text: cell.group === "services" ? Strings.Apps.servicesEmpty : Strings.Apps.empty
        }
    }
    Component {
        id: run
        TesselRow {
            objectName: "run-" + cell.rowID
            title: cell.row.title || ""
            subtitle: cell.row.subtitle || ""
            leading: Component {
                TesselSymbol {
                    objectName: "runIcon"
                    name: cell.row.icon || "sparkles"
                    size: 14
                    color: cell.p.muted
                }
            }
            trailing: Component {
                TesselButton {
                    objectName: "stop-" + cell.rowID
                    kind: "plain"
                    text: Strings.Apps.stop
                    onClicked: cell.pane.stop(cell.row)
                }
            }
        }
    }
    Component {
        id: agentNote
        TesselNoteRow {
            objectName: "agentNote"
            text: Strings.AgentSessions.runningTurnStopNote
        }
    }
    Component {
        id: app
        InstalledAppRow {
            objectName: "app-" + cell.rowID
            pane: cell.pane
            entry: cell.row
        }
    }
    Component {
        id: service
        Loader {
            objectName: "service-" + cell.rowID
            source: "ServiceRow.qml"
            onLoaded: {
                item.pane = cell.pane
                item.entry = Qt.binding(() => cell.row)
            }
        }
    }
    Component {
        id: grant
        TesselRow {
            readonly property bool page: cell.kind === "page"
            objectName: (page ? "page-" : "grant-") + cell.rowID
            title: cell.row.title || ""
            subtitle: cell.row.subtitle || ""
            trailing: cell.row.removable ? remove : null
            Component {
                id: remove
                TesselButton {
                    objectName: (cell.kind === "page" ? "removePage-" : "removeGrant-") + cell.rowID
                    kind: "plain"
                    text: cell.kind === "page" ? Strings.Apps.pageRemove : Strings.Apps.removeKept
                    onClicked: {
                        const snap = cell.pane.snap
                        if (!snap) return
                        const list = cell.kind === "page" ? snap.pageGrants : snap.serviceGrants
                        if (cell.kind === "page") cell.pane.removingPage = cell.pane.copy(list[cell.row.index])
                        else cell.pane.removingGrant = cell.pane.copy(list[cell.row.index])
                    }
                }
            }
        }
    }
}
