import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Settings

// The Advanced pane: the port with Change port…, the serving service's
// state (Restart when it failed), the Works offline card, the storage
// group of the sample and the log buttons. It reads the model and acts
// through it; its own state is what the person is doing here: the size
// limit as typed and not committed, the message under it, and the two
// questions of the offline card.
Item {
    id: pane
    property QtObject model
    property QtObject actions: null

    property bool confirmingClear: false
    property bool confirmingOff: false
    property var limitDraft: null
    property var limitProblem: null
    readonly property bool limitFocused: limitField.activeFocus

    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    readonly property bool sample: !!model && model.isSample
    readonly property var service: AdvancedFace.service(model, snap)
    readonly property string displayedLimitText: limitDraft !== null ? limitDraft : card.limitText

    implicitHeight: column.implicitHeight

    OfflineCard {
        id: card
        model: pane.model
    }

    function can(type) { return !!pane.model && pane.model.can(type) }
    function send(type) { if (pane.model) pane.model.send(type) }

    function selectMode(mode) {
        if (mode === card.mode) return
        limitDraft = null
        limitProblem = null
        card.setMode(mode)
    }
    function setLimited(on) {
        limitDraft = null
        limitProblem = null
        card.setLimited(on)
    }
    function commitLimitMB() {
        if (limitDraft === null) return
        const typed = limitDraft
        limitDraft = null
        if (!card.commitLimit(typed)) {
            limitProblem = Strings.Offline.customSpaceRange
            return
        }
        limitProblem = null
    }

    onLimitFocusedChanged: if (!limitFocused) commitLimitMB()
    Component.onDestruction: if (limitDraft !== null) card.commitLimit(limitDraft)
    onConfirmingClearChanged: if (confirmingClear) clearAlert.open()
    onConfirmingOffChanged: if (confirmingOff) offAlert.open()

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 0

        Text {
            Layout.bottomMargin: 12
            text: AdvancedFace.heading()
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: pane.p.ink
        }

        TesselCard {
            Layout.fillWidth: true
            TesselRow {
                objectName: "portRow"
                title: Strings.Advanced.port
                subtitle: Strings.Advanced.portSub
                trailing: Component {
                    RowLayout {
                        spacing: 10
                        Text {
                            objectName: "port"
                            text: AdvancedFace.port(pane.model, pane.snap)
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: 13
                            color: pane.p.ink2
                        }
                        TesselButton {
                            objectName: "changePort"
                            kind: "plain"
                            text: Strings.Advanced.changePort
                            enabled: pane.sample || pane.can("host.setPort")
                            onClicked: pane.model.setSheet({ "case": "changePort" })
                        }
                    }
                }
            }
            TesselRowDivider {}
            TesselRow {
                objectName: "serviceRow"
                title: Strings.Advanced.liveService
                subtitle: Strings.Advanced.liveServiceSub
                trailing: Component {
                    RowLayout {
                        spacing: 6
                        StatusDot {
                            objectName: "serviceDot"
                            kind: pane.service.dot || "muted"
                        }
                        Text {
                            objectName: "serviceText"
                            text: pane.service.text || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: pane.p.ink2
                        }
                        TesselButton {
                            objectName: "restart"
                            visible: !!pane.service.restart
                            kind: "plain"
                            text: Strings.Panel.restart
                            onClicked: pane.send("service.restart")
                        }
                    }
                }
            }
        }

        // Works offline.
        TesselGroupTitle { text: Strings.Offline.title }
        TesselCard {
            objectName: "offlineCard"
            Layout.fillWidth: true
            TesselRow {
                title: Strings.Offline.switchTitle
                subtitle: Strings.Offline.help
                trailing: Component {
                    TesselSwitch {
                        objectName: "offlineSwitch"
                        text: Strings.Offline.switchTitle
                        checked: card.on
                        enabled: !card.controlsDisabled
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => card.on)
                            if (on) card.turnOn()
                            else pane.confirmingOff = true
                        }
                    }
                }
            }
            TesselRowDivider { visible: card.showsChoices }
            OfflineChoice {
                objectName: "defaultChoice"
                visible: card.showsChoices
                pane: pane
                card: card
                mode: "default"
                title: Strings.Offline.modeDefault
                help: Strings.Offline.modeDefaultHelp
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    OfflineLabel {
                        label: Strings.Offline.space
                        help: Strings.Offline.spaceHelp
                    }
                    TesselSegmented {
                        id: spacePicker
                        objectName: "spacePicker"
                        Layout.alignment: Qt.AlignTop
                        enabled: !card.controlsDisabled
                        opacity: enabled ? 1 : 0.45
                        options: [{ value: "500mb", label: Strings.Offline.space500 },
                                  { value: "2gb", label: Strings.Offline.space2 },
                                  { value: "10gb", label: Strings.Offline.space10 }]
                        selection: card.space
                        onSelectionChanged: if (selection !== card.space) {
                            const picked = selection
                            selection = Qt.binding(() => card.space)
                            card.setSpace(picked)
                        }
                    }
                }
            }
            TesselRowDivider { visible: card.showsChoices }
            OfflineChoice {
                objectName: "fullChoice"
                visible: card.showsChoices
                pane: pane
                card: card
                mode: "full"
                title: Strings.Offline.modeFull
                help: Strings.Offline.modeFullHelp

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: card.limited ? 8 : 2
                    spacing: 12
                    OfflineLabel {
                        label: Strings.Offline.limitsSwitch
                        help: Strings.Offline.limitsHelp
                    }
                    TesselSwitch {
                        objectName: "limitsSwitch"
                        text: Strings.Offline.limitsSwitch
                        checked: card.limited
                        enabled: !card.controlsDisabled
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => card.limited)
                            pane.setLimited(on)
                        }
                    }
                }
                Repeater {
                    model: card.limited ? [["images", Strings.Offline.mediaImages],
                                           ["video", Strings.Offline.mediaVideo],
                                           ["audio", Strings.Offline.mediaAudio]] : []
                    ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        TesselRowDivider { Layout.fillWidth: true }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 7
                            Layout.bottomMargin: 7
                            Text {
                                Layout.fillWidth: true
                                text: modelData[1]
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: pane.p.ink
                            }
                            TesselSwitch {
                                objectName: "media." + modelData[0]
                                text: modelData[1]
                                checked: card[modelData[0]]
                                enabled: !card.controlsDisabled
                                onToggled: {
                                    const on = checked
                                    checked = Qt.binding(() => card[modelData[0]])
                                    card.setMedia(modelData[0], on)
                                }
                            }
                        }
                    }
                }
                TesselRowDivider { Layout.fillWidth: true; visible: card.limited }
                ColumnLayout {
                    objectName: "limitRow"
                    visible: card.limited
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 2
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        OfflineLabel {
                            label: Strings.Offline.customSpace
                            help: Strings.Offline.customSpaceHelp
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignTop
                            spacing: 6
                            TesselInput {
                                id: limitField
                                objectName: "limitField"
                                Layout.fillWidth: false
                                Layout.preferredWidth: 104
                                mono: pane.displayedLimitText !== ""
                                placeholderText: Strings.Offline.customSpacePlaceholder
                                enabled: !card.controlsDisabled
                                Accessible.name: Strings.Offline.customSpaceAria
                                text: pane.displayedLimitText
                                onTextEdited: {
                                    if (text === pane.displayedLimitText) return
                                    pane.limitDraft = text
                                    pane.limitProblem = null
                                }
                                onAccepted: pane.commitLimitMB()
                            }
                            Text {
                                text: Strings.Offline.customSpaceUnit
                                textFormat: Text.PlainText
                                font.pointSize: 9.375  // 12.5 pixels
                                color: pane.p.muted
                            }
                        }
                    }
                    Text {
                        objectName: "limitProblem"
                        visible: pane.limitProblem !== null
                        Layout.fillWidth: true
                        text: pane.limitProblem !== null ? pane.limitProblem : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: pane.p.danger
                    }
                }
            }
            TesselRowDivider { visible: card.showsChoices }
            TesselRow {
                objectName: "usageRow"
                visible: card.showsChoices
                title: card.usage
                trailing: Component {
                    TesselButton {
                        objectName: "clearCopies"
                        kind: "plain"
                        text: Strings.Offline.clear
                        enabled: card.canClear
                        onClicked: pane.confirmingClear = true
                    }
                }
            }
        }
        Text {
            objectName: "offlineNote"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 2
            Layout.rightMargin: 2
            text: card.usable ? Strings.Offline.privacyNote : Strings.Offline.unavailable
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: 9.375  // 12.5 pixels
            color: pane.p.muted
        }

        // Storage: the sample's fixed figures.
        TesselGroupTitle {
            objectName: "storageTitle"
            visible: pane.sample
            text: Strings.Advanced.storage
        }
        TesselCard {
            objectName: "storageCard"
            visible: pane.sample
            Layout.fillWidth: true
            Repeater {
                model: [[Strings.Advanced.versions, Strings.Advanced.versionsSize, Strings.Advanced.wouldShowVersions],
                        [Strings.Advanced.uploads, Strings.Advanced.uploadsSize, Strings.Advanced.wouldShowUploads]]
                ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider { Layout.fillWidth: true; visible: index > 0 }
                    TesselRow {
                        title: modelData[0]
                        trailing: Component {
                            RowLayout {
                                spacing: 10
                                Text {
                                    text: modelData[1]
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: pane.p.muted
                                }
                                TesselButton {
                                    objectName: "showInFileManager"
                                    kind: "plain"
                                    text: Strings.Advanced.showInFinder
                                    onClicked: pane.model.say(modelData[2])
                                }
                            }
                        }
                    }
                }
            }
        }

        TesselGroupTitle { text: Strings.Advanced.troubleshooting }
        TesselCard {
            Layout.fillWidth: true
            TesselRow {
                title: Strings.Advanced.appLog
                subtitle: Strings.Advanced.appLogSub
                trailing: Component {
                    TesselButton {
                        objectName: "showAppLog"
                        kind: "plain"
                        text: Strings.Advanced.showAppLog
                        enabled: pane.sample || pane.can("app.revealLog")
                        onClicked: pane.send("app.revealLog")
                    }
                }
            }
            TesselRowDivider { visible: syncLog.visible }
            TesselRow {
                id: syncLog
                objectName: "syncLogRow"
                visible: !!pane.snap && !!pane.snap.sync && !!pane.snap.sync.everOn
                title: Strings.Advanced.syncLog
                subtitle: Strings.Advanced.syncLogSub
                trailing: Component {
                    TesselButton {
                        objectName: "showSyncLog"
                        kind: "plain"
                        text: Strings.Advanced.showSyncLog
                        onClicked: pane.send("sync.revealLog")
                    }
                }
            }
        }
    }

    SettingsAlert {
        id: clearAlert
        objectName: "clearAlert"
        title: Strings.Offline.clearConfirmTitle
        message: Strings.Offline.clearConfirmBody
        messageFormat: Text.PlainText
        actionTitle: Strings.Offline.clearConfirmButton
        onConfirmed: card.clear()
        onClosed: pane.confirmingClear = false
    }
    SettingsAlert {
        id: offAlert
        objectName: "offAlert"
        title: Strings.Offline.offConfirmTitle
        message: Strings.Offline.offConfirmBody
        messageFormat: Text.PlainText
        actionTitle: Strings.Offline.offConfirmButton
        onConfirmed: card.turnOff()
        onClosed: pane.confirmingOff = false
    }
}
