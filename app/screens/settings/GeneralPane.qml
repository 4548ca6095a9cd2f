import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The General pane: the dashboard's address with Open, the welcome
// window's row, the login switch, the .fernwick default-app card, the
// "Your name" card with its note, and the appearance choice. Preferences
// are drawn from the snapshot and each change is one "prefs.set" through
// the model; the controls move with the next snapshot. The default-app
// card and the name card keep what the person is doing here; so does the
// question before handing .fernwick files back.
Item {
    id: pane
    property QtObject model
    property QtObject actions: null
    property bool confirmingStop: false

    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    readonly property var prefs: snap && snap.preferences ? snap.preferences : ({})

    implicitHeight: column.implicitHeight

    NameCard {
        id: name
        model: pane.model
    }
    FileTypeCard {
        id: fileType
        model: pane.model
    }

    function send(type, args) { if (pane.model) pane.model.send(type, args) }

    // The owner is read again each time the pane comes on screen.
    onVisibleChanged: if (visible) fileType.readOwner()
    onConfirmingStopChanged: if (confirmingStop) stopAlert.open()

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 0

        Text {
            Layout.bottomMargin: 12
            text: GeneralFace.heading()
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: pane.p.ink
        }

        // Dashboard.
        TesselCard {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            Item {
                objectName: "dashboardRow"
                Layout.fillWidth: true
                implicitHeight: dashLine.implicitHeight + 20
                RowLayout {
                    id: dashLine
                    x: 14
                    y: 10
                    width: parent.width - 28
                    spacing: 11
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: Strings.General.dashboard
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: pane.p.ink
                        }
                        Text {
                            objectName: "dashboardAddress"
                            Layout.fillWidth: true
                            text: GeneralFace.dashboardAddress(pane.model, pane.snap)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: "monospace"
                            font.pointSize: 9.375  // 12.5 pixels
                            color: pane.p.muted
                        }
                    }
                    TesselButton {
                        objectName: "openDashboard"
                        kind: "plain"
                        text: Strings.General.open
                        onClicked: if (pane.actions) pane.actions.openDashboard()
                    }
                }
            }
            TesselRowDivider {}
            TesselRow {
                title: Strings.General.welcome
                trailing: Component {
                    TesselButton {
                        objectName: "showWelcome"
                        kind: "plain"
                        text: Strings.General.showAgain
                        onClicked: if (pane.actions) pane.actions.showWelcome()
                    }
                }
            }
        }

        // Login.
        TesselCard {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            TesselRow {
                title: Strings.General.openAtLogin
                trailing: Component {
                    TesselSwitch {
                        objectName: "loginSwitch"
                        text: Strings.General.openAtLogin
                        checked: !!pane.prefs.openAtLogin
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => !!pane.prefs.openAtLogin)
                            pane.send("prefs.set", { key: "openAtLogin", value: on })
                        }
                    }
                }
            }
        }

        // The default app of .fernwick files.
        TesselCard {
            objectName: "fileTypeCard"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            TesselRow {
                objectName: "fileTypeRow"
                title: Strings.Files.switchTitle
                subtitle: fileType.subtitle
                leading: fileType.isFernwick ? null : amberDot
                trailing: Component {
                    TesselSwitch {
                        objectName: "fileTypeSwitch"
                        text: Strings.Files.switchTitle
                        checked: fileType.isFernwick
                        enabled: fileType.switchEnabled
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => fileType.isFernwick)
                            if (on) fileType.makeDefault()
                            else pane.confirmingStop = true
                        }
                    }
                }
            }
            TesselRowDivider {}
            TesselNoteRow { text: Strings.Files.openWithTip }
        }

        // Your name.
        TesselGroupTitle { text: Strings.YourName.heading }
        TesselCard {
            objectName: "nameCard"
            Layout.fillWidth: true
            TesselRow {
                title: Strings.YourName.useName
                trailing: Component {
                    TesselSwitch {
                        objectName: "nameSwitch"
                        text: Strings.YourName.useName
                        checked: name.on
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => name.on)
                            name.setUseName(on)
                        }
                    }
                }
            }
            TesselRowDivider { visible: name.mode !== "off" }
            TesselRow {
                objectName: "nameRow"
                visible: name.mode === "local"
                title: Strings.YourName.name
                trailing: Component {
                    ColumnLayout {
                        Layout.preferredWidth: 220
                        Layout.maximumWidth: 220
                        spacing: 4
                        TesselInput {
                            objectName: "nameField"
                            Layout.preferredWidth: 220
                            placeholderText: Strings.YourName.placeholder
                            text: name.draft
                            onTextEdited: if (text !== name.draft) name.setDraft(text)
                        }
                        Text {
                            objectName: "nameProblem"
                            visible: name.problem !== ""
                            Layout.preferredWidth: 220
                            text: name.problem
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pointSize: 9.375  // 12.5 pixels
                            color: pane.p.danger
                        }
                    }
                }
            }
            TesselRow {
                objectName: "accountRow"
                visible: name.mode === "account"
                title: name.accountName
                subtitle: Strings.YourName.accountSub
                trailing: name.isSample ? changeLink : null
            }
        }
        Text {
            objectName: "nameNote"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 16
            text: name.mode !== "off" ? Strings.YourName.note : Strings.YourName.offSub
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: 9.375  // 12.5 pixels
            color: pane.p.muted
        }

        // Appearance.
        TesselCard {
            Layout.fillWidth: true
            TesselRow {
                title: Strings.General.appearanceTitle
                trailing: Component {
                    TesselSegmented {
                        objectName: "appearance"
                        options: [{ value: "system", label: Strings.General.appearanceSystem },
                                  { value: "light", label: Strings.General.appearanceLight },
                                  { value: "dark", label: Strings.General.appearanceDark }]
                        selection: pane.prefs.appearance || "system"
                        onSelectionChanged: if (selection !== (pane.prefs.appearance || "system")) {
                            const picked = selection
                            selection = Qt.binding(() => pane.prefs.appearance || "system")
                            pane.send("prefs.set", { key: "appearance", value: picked })
                        }
                    }
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: Strings.General.documentsLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: 9.375  // 12.5 pixels
            color: pane.p.muted
        }
    }

    Component {
        id: amberDot
        StatusDot { objectName: "fileTypeDot"; kind: "amber" }
    }
    Component {
        id: changeLink
        TesselLink {
            objectName: "changeOnAccount"
            text: Strings.YourName.change
            onClicked: name.sayChange()
        }
    }

    SettingsAlert {
        id: stopAlert
        objectName: "stopAlert"
        title: Strings.Files.stopConfirmTitle
        message: Strings.Files.stopConfirmBody
        messageFormat: Text.PlainText
        actionTitle: Strings.Files.stopConfirm
        onConfirmed: fileType.stopOpening()
        onClosed: pane.confirmingStop = false
    }
}
