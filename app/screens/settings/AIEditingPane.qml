import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Settings

// The AI Editing pane: AI editing on or off, and while it is on the table
// of AI tools (a radio to choose one, its model and effort, the custom
// command with Configure…) with a note when none was found; agent sessions
// on or off and the linked HTML files with Unlink and Unlink all; the
// documents allowed to use AI editing with Remove access. It shows only
// what the snapshot says: a switch, radio or picker moves once the core's
// next snapshot carries the change. Its own state is the Unlink all alert.
Item {
    id: pane
    property QtObject model
    property QtObject actions: null
    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    readonly property var prefs: snap ? snap.preferences : null
    readonly property bool aiOn: !!prefs && !!prefs.aiEditing
    readonly property var tools: model && aiOn ? AIEditingFace.tools(model, snap) : []
    readonly property var toolRows: tools.filter(r => !r.custom)
    readonly property var customRow: tools.find(r => r.custom) || null
    readonly property var linked: model ? AIEditingFace.linked(model, snap) : []
    readonly property var allowed: model ? AIEditingFace.allowed(model, snap) : ({heading: "", documents: []})
    readonly property bool canUnlink: !!snap && model.can("agent.unlink")
    readonly property bool canUnlinkAll: !!snap && model.can("agent.unlinkAll")
    readonly property bool canRemoveAccess: !!snap && model.can("program.removeAccess")

    implicitHeight: column.implicitHeight + 32

    function send(type, args) { if (model) model.send(type, args) }

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 0

        Text {
            objectName: "paneTitle"
            text: "AI Editing"
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: pane.p.ink
            Layout.bottomMargin: 12
        }
        WaitingRequestsGroup {
            objectName: "waitingGroup"
            model: pane.model
            pane: "ai"
            actions: pane.actions
        }
        TesselCard {
            Layout.fillWidth: true
            TesselRow {
                title: Strings.General.aiEnableTitle
                subtitle: Strings.General.aiSub
                trailing: Component {
                    TesselSwitch {
                        id: aiSwitch
                        objectName: "aiSwitch"
                        text: Strings.General.aiEnableTitle
                        // It moves with the snapshot only: a press asks.
                        checkable: false
                        checked: pane.aiOn
                        onClicked: pane.send("prefs.set", {key: "aiEditing", value: !pane.aiOn})
                    }
                }
            }
        }

        // The AI tools table.
        ColumnLayout {
            objectName: "toolsTable"
            visible: pane.aiOn
            Layout.fillWidth: true
            Layout.topMargin: 18
            spacing: 10
            RowLayout {
                spacing: 14
                Layout.fillWidth: true
                Repeater {
                    model: [Strings.General.aiColTool, Strings.General.aiColModel, Strings.General.aiColEffort]
                    delegate: Text {
                        required property string modelData
                        required property int index
                        objectName: "column-" + index
                        Layout.fillWidth: index === 0
                        Layout.minimumWidth: [168, 170, 115][index]
                        Layout.preferredWidth: [168, 170, 115][index]
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: pane.p.muted
                    }
                }
            }
            Hairline {}
            Repeater {
                model: pane.toolRows.length
                delegate: ColumnLayout {
                    id: toolRow
                    required property int index
                    readonly property var row: pane.toolRows[index] || ({})
                    Layout.fillWidth: true
                    spacing: 10
                    RowLayout {
                        objectName: "toolRow-" + toolRow.row.id
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        spacing: 14
                        // A positioner, not a layout: the subtitle's wrapped
                        // height follows the width the column is given.
                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 168
                            Layout.preferredWidth: 168
                            implicitHeight: Math.max(15, words.height)
                            Radio {
                                row: toolRow.row
                                y: (parent.height - height) / 2
                            }
                            Column {
                                id: words
                                x: 25
                                y: (parent.height - height) / 2
                                width: parent.width - 25
                                spacing: 2
                                Text {
                                    objectName: "toolTitle-" + toolRow.row.id
                                    width: parent.width
                                    text: toolRow.row.title || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                    color: toolRow.row.found ? pane.p.ink : pane.p.muted
                                }
                                Text {
                                    objectName: "toolSubtitle-" + toolRow.row.id
                                    width: parent.width
                                    text: toolRow.row.subtitle || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: pane.p.muted
                                }
                            }
                        }
                        TesselMenuPicker {
                            objectName: "model-" + toolRow.row.id
                            Layout.minimumWidth: 170
                            Layout.preferredWidth: 170
                            label: toolRow.row.modelLabel || ""
                            entries: toolRow.row.models || []
                            current: toolRow.row.selectedModel || ""
                            onChosen: value => pane.send("aiEdit.setModel", {tool: toolRow.row.id, model: value})
                        }
                        TesselMenuPicker {
                            objectName: "effort-" + toolRow.row.id
                            Layout.minimumWidth: 115
                            Layout.preferredWidth: 115
                            label: Strings.General.aiEffort
                            entries: toolRow.row.efforts || []
                            current: toolRow.row.selectedEffort || ""
                            onChosen: value => pane.send("aiEdit.setEffort", {tool: toolRow.row.id, effort: value})
                        }
                    }
                    Hairline {}
                }
            }
            RowLayout {
                objectName: "customRow"
                visible: !!pane.customRow
                Layout.fillWidth: true
                Layout.topMargin: 2
                Layout.bottomMargin: 2
                spacing: 14
                RowLayout {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 168
                    Layout.preferredWidth: 168
                    spacing: 10
                    Radio { row: pane.customRow || ({}) }
                    Text {
                        Layout.fillWidth: true
                        text: pane.customRow ? pane.customRow.title : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: pane.p.ink
                    }
                }
                Text {
                    objectName: "customCommand"
                    readonly property bool set: !!pane.customRow && pane.customRow.found
                    Layout.minimumWidth: 170
                    Layout.preferredWidth: 170
                    text: pane.customRow ? pane.customRow.subtitle : ""
                    textFormat: Text.PlainText
                    // 12.5 pixels.
                    font.pointSize: 9.375
                    font.family: set ? "monospace" : Qt.application.font.family
                    color: set ? pane.p.ink2 : pane.p.muted
                    elide: Text.ElideMiddle
                    wrapMode: set ? Text.NoWrap : Text.Wrap
                    maximumLineCount: set ? 1 : 100
                }
                Item {
                    Layout.minimumWidth: 115
                    Layout.preferredWidth: 115
                    implicitHeight: configure.implicitHeight
                    TesselButton {
                        id: configure
                        objectName: "configure"
                        kind: "plain"
                        text: Strings.General.aiCustomButton
                        onClicked: if (pane.model) pane.model.setSheet({case: "customCommand"})
                    }
                }
            }
        }
        Text {
            objectName: "noToolsNote"
            visible: pane.aiOn && !!pane.model && AIEditingFace.showsNoToolsNote(pane.model, pane.snap)
            Layout.fillWidth: true
            Layout.topMargin: 14
            text: Strings.General.aiNoTools
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            // 12.5 pixels.
            font.pointSize: 9.375
            color: pane.p.muted
        }

        // Agent sessions.
        TesselCard {
            Layout.fillWidth: true
            Layout.topMargin: 18
            TesselRow {
                title: Strings.AgentSessions.title
                subtitle: Strings.AgentSessions.help
                trailing: Component {
                    TesselSwitch {
                        objectName: "agentSwitch"
                        readonly property bool on: !!pane.prefs && !!pane.prefs.agentSessions
                        text: Strings.AgentSessions.title
                        checkable: false
                        checked: on
                        onClicked: pane.send("prefs.set", {key: "agentSessions", value: !on})
                    }
                }
            }
        }
        TesselGroupTitle {
            objectName: "linkedHeading"
            text: Strings.AgentSessions.linkedHeading
        }
        TesselCard {
            objectName: "linkedCard"
            Layout.fillWidth: true
            TesselNoteRow {
                text: Strings.AgentSessions.linkedHelp
            }
            TesselRowDivider { visible: pane.linked.length === 0 }
            TesselRow {
                objectName: "linkedEmpty"
                visible: pane.linked.length === 0
                title: Strings.AgentSessions.linkedEmpty
            }
            Repeater {
                model: pane.linked.length
                delegate: ColumnLayout {
                    id: linkedEntry
                    required property int index
                    readonly property var file: pane.linked[index] || ({})
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {}
                    TesselRow {
                        objectName: "linked-" + linkedEntry.file.id
                        title: linkedEntry.file.name || ""
                        subtitle: linkedEntry.file.subtitle || ""
                        leading: Component { DocSymbol {} }
                        trailing: pane.canUnlink ? unlinkButton : null
                        Component {
                            id: unlinkButton
                            TesselButton {
                                objectName: "unlink-" + linkedEntry.file.id
                                kind: "plain"
                                text: Strings.AgentSessions.unlink
                                onClicked: pane.send("agent.unlink", {id: linkedEntry.file.id})
                            }
                        }
                    }
                }
            }
            TesselRowDivider { visible: unlinkAllRow.visible }
            TesselRow {
                id: unlinkAllRow
                objectName: "unlinkAllRow"
                visible: pane.canUnlinkAll && pane.linked.length >= 2
                title: Strings.AgentSessions.unlinkAll
                trailing: Component {
                    TesselButton {
                        objectName: "unlinkAll"
                        kind: "plain"
                        text: Strings.AgentSessions.unlinkAll
                        onClicked: confirm.open()
                    }
                }
            }
        }

        // The documents allowed to use AI editing.
        TesselGroupTitle {
            objectName: "allowedHeading"
            visible: pane.allowed.documents.length > 0
            text: pane.allowed.heading
        }
        TesselCard {
            objectName: "allowedCard"
            visible: pane.allowed.documents.length > 0
            Layout.fillWidth: true
            Repeater {
                model: pane.allowed.documents.length
                delegate: ColumnLayout {
                    id: allowedEntry
                    required property int index
                    readonly property var doc: pane.allowed.documents[index] || ({})
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {
                        objectName: "allowedDivider"
                        visible: allowedEntry.index > 0
                    }
                    TesselRow {
                        objectName: "allowed-" + allowedEntry.index
                        title: allowedEntry.doc.label || ""
                        subtitle: allowedEntry.doc.document || ""
                        leading: Component { DocSymbol {} }
                        trailing: pane.canRemoveAccess ? removeButton : null
                        Component {
                            id: removeButton
                            TesselButton {
                                objectName: "removeAccess-" + allowedEntry.index
                                kind: "plain"
                                text: Strings.ProgramPage.removeAccess
                                onClicked: pane.send("program.removeAccess",
                                                     {programID: "ai-edit", documentID: allowedEntry.doc.document})
                            }
                        }
                    }
                }
            }
        }
    }

    SettingsAlert {
        id: confirm
        objectName: "unlinkAllAlert"
        title: Strings.AgentSessions.unlinkAllTitle
        message: Strings.AgentSessions.unlinkAllBody
        actionTitle: Strings.AgentSessions.unlinkAllConfirm
        onConfirmed: pane.send("agent.unlinkAll")
    }

    component Hairline: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: pane.p.rowSep
    }
    component DocSymbol: TesselSymbol {
        name: "doc"
        size: 14
        color: pane.p.muted
    }
    // The radio of a row: on when chosen; pressing one not chosen chooses it.
    component Radio: T.AbstractButton {
        id: radio
        property var row: ({})
        objectName: "radio-" + (row.id || "")
        enabled: !!row.selectable
        implicitWidth: 15
        implicitHeight: 15
        opacity: enabled ? 1 : 0.45
        Accessible.name: row.title || ""
        Accessible.role: Accessible.RadioButton
        Accessible.checked: !!row.selected
        Accessible.selected: !!row.selected
        contentItem: TesselRadio { on: !!radio.row.selected }
        background: null
        onClicked: if (!row.selected) pane.send("prefs.set", {key: "aiEditTool", value: row.id})
    }
}
