import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The account's and its teams' folders, those on this computer first: each
// with its dot, its path and sync word (or the core's status when it is not
// here) and the controls its state offers; below them the teams the person
// may only view, with "Open Corvanta ↗". Nothing while there is no such
// folder. syncPane is the SyncPane.
ColumnLayout {
    id: group
    property Item syncPane
    readonly property QtObject model: syncPane ? syncPane.model : null
    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    readonly property var rows: SyncFace.folders(model, snap)
    readonly property string viewOnly: SyncFace.viewOnlyTeams(model, snap)
    readonly property bool sample: !!syncPane && syncPane.sample
    // The room a row's buttons leave its name and line at the least.
    readonly property real textRoom: 200

    visible: rows.length > 0
    spacing: 0

    function open(row) {
        if (group.sample) group.syncPane.openDashboard()
        else if (row.served) group.model.send("dashboard.open", { route: row.route })
        else group.model.send("folder.reveal", { id: row.id })
    }
    function reveal(row) {
        if (group.sample) group.model.say(row.fileManagerNote)
        else group.model.send("folder.reveal", { id: row.id })
    }
    function openCorvanta() {
        if (group.sample) group.model.say(Strings.Folders.openCorvantaNote)
        else group.syncPane.openURL(SyncFace.dashboardURL())
    }

    TesselGroupTitle {
        objectName: "foldersTitle"
        text: Strings.Sync.folders
    }
    TesselCard {
        objectName: "foldersCard"
        Layout.fillWidth: true
        Repeater {
            model: group.rows
            delegate: ColumnLayout {
                id: entry
                required property var modelData
                required property int index
                readonly property var row: modelData
                Layout.fillWidth: true
                spacing: 0
                TesselRowDivider { visible: entry.index > 0 }
                TesselRow {
                    objectName: "folder-" + entry.row.id
                    title: entry.row.name
                    subtitle: entry.row.subtitle
                    leading: Component {
                        StatusDot {
                            objectName: "dot-" + entry.row.id
                            kind: entry.row.dot
                        }
                    }
                    trailing: entry.row.cannotSetUp ? viewOnlyText : !entry.row.here ? setUp : buttons
                    Component {
                        id: viewOnlyText
                        Text {
                            objectName: "viewOnly-" + entry.row.id
                            text: Strings.Sync.viewOnly
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: group.p.muted
                        }
                    }
                    Component {
                        id: setUp
                        TesselButton {
                            objectName: "setUp-" + entry.row.id
                            kind: "plain"
                            text: Strings.Sync.setUp
                            onClicked: group.model.setSheet({ "case": "teamSetup", folderID: entry.row.id })
                        }
                    }
                    // In one line while they leave the name and its line
                    // textRoom, else wrapped onto further lines.
                    Component {
                        id: buttons
                        Flow {
                            id: cluster
                            readonly property bool showsReview: entry.row.conflicts >= 1
                            readonly property bool showsFileManager: group.sample || group.model.can("folder.reveal")
                            readonly property bool showsStop: entry.row.synced
                                                              && (group.sample || group.model.can("folder.setSynced"))
                            readonly property var shownButtons: [[reviewButton, showsReview], [openButton, true],
                                                                 [fileManagerButton, showsFileManager], [stopButton, showsStop]]
                                                                .filter(b => b[1]).map(b => b[0])
                            readonly property real oneLine: shownButtons.reduce((w, b) => w + b.implicitWidth, 0)
                                                            + 6 * Math.max(0, shownButtons.length - 1)
                            readonly property real widest: shownButtons.reduce((w, b) => Math.max(w, b.implicitWidth), 0)
                            width: Math.ceil(Math.min(oneLine, Math.max(widest, group.width - 28 - 8 - 22 - group.textRoom)))
                            spacing: 6
                            TesselButton {
                                id: reviewButton
                                objectName: "review-" + entry.row.id
                                visible: cluster.showsReview
                                kind: "plain"
                                text: entry.row.review
                                onClicked: group.syncPane.openDashboard()
                            }
                            TesselButton {
                                id: openButton
                                objectName: "open-" + entry.row.id
                                kind: "plain"
                                text: Strings.Folders.open
                                onClicked: group.open(entry.row)
                            }
                            TesselButton {
                                id: fileManagerButton
                                objectName: "fileManager-" + entry.row.id
                                visible: cluster.showsFileManager
                                kind: "plain"
                                text: Strings.Folders.finder
                                onClicked: group.reveal(entry.row)
                            }
                            TesselButton {
                                id: stopButton
                                objectName: "stopSyncing-" + entry.row.id
                                visible: cluster.showsStop
                                kind: "plain"
                                text: Strings.Folders.stopSyncing
                                onClicked: group.syncPane.stopSyncingFolder = Object.assign({}, entry.row)
                            }
                        }
                    }
                }
            }
        }
        TesselRowDivider { visible: group.viewOnly !== "" }
        TesselNoteRow {
            objectName: "viewOnlyTeams"
            visible: group.viewOnly !== ""
            text: group.viewOnly
            trailing: Component {
                TesselLink {
                    objectName: "openCorvanta"
                    text: Strings.Folders.openCorvanta
                    danger: false
                    onClicked: group.openCorvanta()
                }
            }
        }
    }
}
