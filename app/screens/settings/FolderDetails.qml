import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// A folder row's expanded details, on card2 under its main line: the
// missing or viewer problem, the sync row (or the offer to connect a local
// folder), the switch that asks before new code runs, the folders inside
// with their merge buttons, and "Remove folder". d is the folder's value
// from FolderDetailsFace. Taking something away only raises ask with the
// question's kind; the row's FolderConfirmations asks.
Rectangle {
    id: details
    property QtObject model
    property var d: ({})
    readonly property var p: Tessel.palette
    readonly property bool sample: !!model && model.isSample
    signal ask(string kind)

    color: p.card2
    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    ColumnLayout {
        id: column
        width: details.width
        spacing: 0

        TesselRowDivider { Layout.fillWidth: true }

        TesselRow {
            id: missingRow
            objectName: "missingRow"
            visible: details.d.problem === "missing"
            Layout.fillWidth: true
            title: details.d.missingTitle || ""
            subtitle: Strings.FolderPage.missingSub
            leading: Component { StatusDot { objectName: "missingDot"; kind: "red" } }
            trailing: details.d.findIt ? findIt : null
            Component {
                id: findIt
                TesselButton {
                    objectName: "findIt"
                    text: Strings.Programs.findIt
                    onClicked: {
                        if (details.sample) details.model.say(details.d.wouldFind)
                        else FolderDetailsFace.findIt(details.model, details.d.id)
                    }
                }
            }
        }
        TesselRow {
            objectName: "viewerRow"
            visible: details.d.problem === "viewer"
            Layout.fillWidth: true
            title: Strings.FolderPage.askOwner
            subtitle: details.d.viewerSub || ""
            leading: Component { StatusDot { kind: "amber" } }
        }
        TesselRowDivider { visible: (details.d.problem || "") !== ""; Layout.fillWidth: true }

        TesselRow {
            objectName: "syncRow"
            visible: details.d.sync !== "none"
            Layout.fillWidth: true
            title: Strings.FolderPage.sync
            subtitle: details.d.sync === "connect" ? Strings.FolderPage.onlyOnThisMacSub : (details.d.rowSyncSub || "")
            trailing: details.d.sync === "connect" ? connect : syncControls
            Component {
                id: connect
                TesselButton {
                    objectName: "connectCorvanta"
                    text: Strings.Folders.connectCorvanta
                    onClicked: details.model.setRoute({pane: {_0: "sync"}})
                }
            }
            Component {
                id: syncControls
                RowLayout {
                    spacing: 8
                    TesselButton {
                        objectName: "history"
                        visible: !!details.d.history
                        text: Strings.FolderPage.folderHistory
                        onClicked: details.model.setRoute({folderHistory: {_0: details.d.id}})
                    }
                    TesselSwitch {
                        objectName: "syncSwitch"
                        text: Strings.FolderPage.sync
                        checked: !!details.d.syncValue
                        enabled: !!details.d.syncEnabled
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => !!details.d.syncValue)
                            if (on) details.model.send("folder.setSynced", {id: details.d.id, on: true})
                            else details.ask("disconnect")
                        }
                    }
                }
            }
        }
        TesselRowDivider { visible: details.d.sync !== "none"; Layout.fillWidth: true }

        SharedSwitchRow {
            objectName: "sharedRow"
            visible: !!details.d.hasShared
            Layout.fillWidth: true
            shared: details.d.shared || ({service: ""})
            toggle: details.d.sharedToggle || ({value: false, enabled: false})
            subtitle: Strings.FolderPage.sharedSub
            onSend: on => {
                if (on) details.model.send("folder.setShared", {id: details.d.id, on: true})
                else details.ask("sharedOff")
            }
        }
        TesselRowDivider { visible: !!details.d.hasShared; Layout.fillWidth: true }

        ColumnLayout {
            objectName: "children"
            visible: (details.d.children || []).length > 0
            Layout.fillWidth: true
            spacing: 0
            Repeater {
                model: details.d.children || []
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    objectName: "child-" + modelData.id
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider { objectName: "childDivider"; visible: index >= 1; Layout.fillWidth: true }
                    TesselRow {
                        Layout.fillWidth: true
                        title: modelData.name
                        subtitle: modelData.line
                        leading: Component {
                            RowLayout {
                                spacing: 4
                                Text { text: Strings.Folders.elbow; font.pixelSize: 13; color: details.p.faint }
                                Squircle { tint: "sky"; symbol: "folder" }
                            }
                        }
                        trailing: modelData.merge ? mergeButton : null
                        Component {
                            id: mergeButton
                            TesselButton {
                                objectName: "merge"
                                text: details.d.mergeLabel || ""
                                onClicked: FolderDetailsFace.merge(details.model, modelData.id)
                            }
                        }
                    }
                }
            }
        }
        TesselRowDivider { visible: (details.d.children || []).length > 0; Layout.fillWidth: true }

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
                enabled: !!details.d.removeEnabled
                onClicked: details.ask(details.d.removeKind)
            }
            Text {
                objectName: "removeNote"
                visible: (details.d.removeNote || "") !== ""
                Layout.fillWidth: true
                text: details.d.removeNote || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: details.p.muted
            }
            Item { Layout.fillWidth: true; visible: (details.d.removeNote || "") === "" }
        }
    }
}
