import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Settings

// One folder's page: back to the Folders pane, its name with Open and the
// file manager, its path line, the problem card of a folder gone from disk
// or of which the person became a viewer, and one card of its inner
// folders, its address, its sync switch and status, the switch that asks
// before new code runs and "Remove folder". Empty for a folder the
// snapshot does not hold. Taking something away asks first through its
// FolderConfirmations; it acts only through the model and actions.
Item {
    id: page
    property QtObject model
    property QtObject actions: null
    property string folderID
    readonly property var p: Tessel.palette
    readonly property bool sample: !!model && model.isSample
    readonly property var d: model ? FolderDetailsFace.details(model, folderID, model.snapshot, model.pendingRev) : ({found: false})
    readonly property alias confirmations: confirmations

    implicitHeight: d.found ? column.implicitHeight : 0
    implicitWidth: 400

    function ask(kind) { confirmations.alert = {kind: kind} }
    // The note is said once the core has put the address on the clipboard;
    // a refusal says its own text through the model.
    function copyAddress() {
        const note = d.copiedNote
        const m = model
        if (sample) {
            FoldersFace.copy(d.address)
            m.say(note)
            return
        }
        m.submit("folder.copyAddress", {id: d.id}, outcome => {
            if (outcome && outcome.done) m.say(note)
            else if (outcome && outcome.refused && outcome.refused.text !== "") m.say(outcome.refused.text)
        })
    }
    function reconnect() {
        if (d.connected) model.send("folder.setSynced", {id: d.id, on: true})
        else model.setSheet({case: "connect"})
    }

    FolderConfirmations {
        id: confirmations
        model: page.model
        folderID: page.folderID
    }

    ColumnLayout {
        id: column
        visible: !!page.d.found
        width: page.width
        spacing: 0

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 10
            TesselBackButton {
                objectName: "back"
                onClicked: page.model.setRoute({pane: {_0: "folders"}})
            }
            Text {
                objectName: "name"
                text: page.d.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                Layout.fillWidth: true
                font.pixelSize: 18
                font.bold: true
                color: page.p.ink
            }
            TesselButton {
                objectName: "open"
                text: Strings.Folders.open
                onClicked: {
                    if (page.sample) { if (page.actions) page.actions.openDashboard() }
                    else page.model.send("dashboard.open", {route: page.d.openRoute})
                }
            }
            TesselButton {
                objectName: "finder"
                visible: page.sample || (!!page.model && page.model.can("folder.reveal"))
                text: Strings.Folders.finder
                onClicked: {
                    if (page.sample) page.model.say(page.d.wouldShowInFinder)
                    else page.model.send("folder.reveal", {id: page.d.id})
                }
            }
        }

        TesselPath {
            objectName: "pathLine"
            Layout.fillWidth: true
            text: page.d.pathLine || ""
            elide: Text.ElideMiddle
        }

        TesselCard {
            objectName: "missingCard"
            visible: page.d.problem === "missing"
            kind: "err"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            TesselRow {
                Layout.fillWidth: true
                title: page.d.missingTitle || ""
                subtitle: Strings.FolderPage.missingSub
            }
            TesselRowDivider { visible: page.sample || !!page.d.findIt; Layout.fillWidth: true }
            RowLayout {
                visible: page.sample || !!page.d.findIt
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 8
                Item { Layout.fillWidth: true }
                TesselButton {
                    objectName: "findIt"
                    text: Strings.Programs.findIt
                    onClicked: {
                        if (page.sample) page.model.say(page.d.wouldFind)
                        else FolderDetailsFace.findIt(page.model, page.d.id)
                    }
                }
                TesselButton {
                    objectName: "setUpAgain"
                    visible: page.sample
                    text: Strings.FolderPage.setUpAgain
                    onClicked: page.model.say(page.d.wouldSetUpAgain)
                }
            }
        }
        TesselCard {
            objectName: "viewerCard"
            visible: page.d.problem === "viewer"
            kind: "warn"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            TesselRow {
                Layout.fillWidth: true
                title: page.d.name || ""
                subtitle: page.d.viewerSub || ""
                leading: Component { StatusDot { kind: "amber" } }
            }
            TesselRowDivider { Layout.fillWidth: true }
            TesselNoteRow {
                Layout.fillWidth: true
                text: Strings.FolderPage.askOwner
                trailing: page.sample ? siteLink : null
                Component {
                    id: siteLink
                    TesselLink {
                        text: Strings.FolderPage.open
                        onClicked: page.model.say(Strings.Sync.wouldOpenSite)
                    }
                }
            }
        }

        TesselCard {
            objectName: "settingsCard"
            kind: "plain"
            Layout.fillWidth: true

            ColumnLayout {
                objectName: "children"
                visible: (page.d.children || []).length > 0
                Layout.fillWidth: true
                spacing: 0
                FolderPageRow {
                    objectName: "childrenHead"
                    Layout.fillWidth: true
                    title: page.d.childrenTitle || ""
                    subtitle: page.d.childrenSub || ""
                }
                Repeater {
                    model: page.d.children || []
                    delegate: ColumnLayout {
                        required property var modelData
                        objectName: "child-" + modelData.id
                        Layout.fillWidth: true
                        spacing: 0
                        TesselRowDivider { Layout.fillWidth: true }
                        TesselRow {
                            Layout.fillWidth: true
                            title: modelData.name
                            subtitle: modelData.line
                            leading: Component {
                                RowLayout {
                                    spacing: 4
                                    Text { text: Strings.Folders.elbow; font.pixelSize: 13; color: page.p.faint }
                                    Squircle { tint: "sky"; symbol: "folder" }
                                }
                            }
                            trailing: modelData.merge ? mergeButton : null
                            Component {
                                id: mergeButton
                                TesselButton {
                                    objectName: "merge"
                                    text: page.d.mergeLabel || ""
                                    onClicked: FolderDetailsFace.merge(page.model, modelData.id)
                                }
                            }
                        }
                    }
                }
            }
            TesselRowDivider { visible: (page.d.children || []).length > 0; Layout.fillWidth: true }

            // Served: the address, the sync section and the shared switch.
            RowLayout {
                objectName: "addressRow"
                visible: !!page.d.served
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 11
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        text: Strings.FolderPage.address
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: page.p.ink
                    }
                    Text {
                        objectName: "address"
                        Layout.topMargin: 2
                        Layout.fillWidth: true
                        text: page.d.address || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: "monospace"
                        font.pointSize: 9.375  // 12.5 pixels
                        color: page.p.ink2
                    }
                }
                TesselButton {
                    objectName: "copyAddress"
                    text: Strings.FolderPage.copy
                    onClicked: page.copyAddress()
                }
            }
            TesselRowDivider { visible: !!page.d.served; Layout.fillWidth: true }

            TesselRow {
                objectName: "localRow"
                visible: !!page.d.served && page.d.sync === "connect"
                Layout.fillWidth: true
                title: Strings.FolderPage.onlyOnThisMac
                subtitle: Strings.FolderPage.onlyOnThisMacSub
                trailing: Component {
                    TesselButton {
                        objectName: "connect"
                        text: Strings.FolderPage.connect
                        onClicked: page.model.setRoute({pane: {_0: "sync"}})
                    }
                }
            }
            TesselRow {
                objectName: "syncRow"
                visible: page.d.sync === "toggle"
                Layout.fillWidth: true
                title: Strings.FolderPage.sync
                subtitle: page.d.pageSyncSub || ""
                trailing: Component {
                    TesselSwitch {
                        objectName: "syncSwitch"
                        text: Strings.FolderPage.sync
                        checked: !!page.d.syncValue
                        enabled: !!page.d.syncEnabled
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => !!page.d.syncValue)
                            if (on) page.model.send("folder.setSynced", {id: page.d.id, on: true})
                            else page.ask("disconnect")
                        }
                    }
                }
            }
            TesselRowDivider { visible: page.d.sync === "toggle" && !!page.d.synced; Layout.fillWidth: true }
            TesselRow {
                objectName: "statusRow"
                visible: page.d.sync === "toggle" && !!page.d.synced
                Layout.fillWidth: true
                title: page.d.statusTitle || ""
                subtitle: page.d.statusLine || ""
                leading: Component { StatusDot { objectName: "statusDot"; kind: page.d.statusDot || "muted" } }
            }
            TesselRowDivider { visible: page.d.sync === "toggle" && !!page.d.synced; Layout.fillWidth: true }
            TesselRow {
                objectName: "historyRow"
                visible: page.d.sync === "toggle" && !!page.d.synced
                Layout.fillWidth: true
                title: Strings.FolderPage.folderHistory
                subtitle: page.d.historySummary || ""
                trailing: Component {
                    T.AbstractButton {
                        objectName: "historyChevron"
                        implicitWidth: 20
                        implicitHeight: 20
                        Accessible.name: Strings.FolderPage.folderHistory
                        contentItem: Item {
                            TesselSymbol { anchors.centerIn: parent; name: "chevron.right"; size: 11; color: page.p.faint }
                        }
                        background: Item {}
                        onClicked: page.model.setRoute({folderHistory: {_0: page.d.id}})
                    }
                }
            }
            TesselRowDivider { visible: page.d.sync === "toggle" && (page.d.wasTeam || "") !== ""; Layout.fillWidth: true }
            TesselRow {
                objectName: "wasTeamRow"
                visible: page.d.sync === "toggle" && (page.d.wasTeam || "") !== ""
                Layout.fillWidth: true
                title: page.d.wasTeam || ""
                subtitle: Strings.FolderPage.wasTeamSub
                leading: Component { StatusDot { kind: "muted" } }
                trailing: Component {
                    TesselButton {
                        objectName: "reconnect"
                        text: Strings.FolderPage.reconnect
                        onClicked: page.reconnect()
                    }
                }
            }
            TesselRowDivider { visible: !!page.d.served; Layout.fillWidth: true }

            SharedSwitchRow {
                objectName: "sharedRow"
                visible: !!page.d.served && !!page.d.hasShared
                Layout.fillWidth: true
                shared: page.d.shared || ({service: ""})
                toggle: page.d.sharedToggle || ({value: false, enabled: false})
                subtitle: Strings.FolderPage.sharedSub
                onSend: on => {
                    if (on) page.model.send("folder.setShared", {id: page.d.id, on: true})
                    else page.ask("sharedOff")
                }
            }
            TesselRowDivider { visible: !!page.d.served && !!page.d.hasShared; Layout.fillWidth: true }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 10
                TesselButton {
                    objectName: "removeFolder"
                    kind: "danger"
                    text: Strings.Folders.removeFolder
                    enabled: !!page.d.removeEnabled
                    onClicked: page.ask(page.d.removeKind)
                }
                Text {
                    objectName: "removeNote"
                    visible: (page.d.removeNote || "") !== ""
                    Layout.fillWidth: true
                    text: page.d.removeNote || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: page.p.muted
                }
                Item { Layout.fillWidth: true; visible: (page.d.removeNote || "") === "" }
            }
        }
    }
}
