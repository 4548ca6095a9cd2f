import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Request
import Fernwick.Sync

// Puts the team folder the sheet names on this computer: where it will
// live, with Choose… for another (empty) place, and the loopback address it
// will be served at. Over the core (the live form) a SetUpForm, made as the
// sheet comes, asks the core to set it up and the first download is
// followed until the sheet closes. Over the sample host (chosen on every
// redraw by the model's isSample) it cycles three sample places, checks
// them itself, shows a trust row and plays the sample download, one frame
// every 0.7 seconds of the model's loop, before it sends the set-up to the
// sample host; Cancel stops the play and sends nothing. Without the folder
// in the snapshot it draws nothing.
Item {
    id: sheetView
    property QtObject model
    property var sheet: model ? model.sheet : null
    property QtObject actions: null
    // "setUp": the sample form starts as if Set up had just been pressed
    // (the screen catalogue's way to its download frames).
    property string start: ""

    readonly property string folderID: sheet && sheet.folderID !== undefined ? sheet.folderID : ""
    readonly property var team: model ? SyncSheetsFace.team(model, folderID, model.snapshot) : ({})
    readonly property bool hasTeam: team.name !== undefined
    readonly property bool sample: !!model && model.isSample
    property QtObject form: null
    // The sample form's own state.
    property int pick: 0
    property bool trust: true
    property int stage: 0
    property bool begun: false
    readonly property string samplePath: hasTeam ? team.paths[pick % 3] : ""
    readonly property string problem: sample && model ? SyncSheetsFace.teamProblem(model, samplePath, model.snapshot) : ""
    readonly property var frame: SyncSheetsFace.sampleFrame(stage)

    readonly property string title: dialog.title
    implicitWidth: dialog.visible ? dialog.implicitWidth : 0
    implicitHeight: dialog.visible ? dialog.implicitHeight : 0

    function appear() {
        if (sample && start === "setUp" && stage === 0 && !begun) {
            begun = true
            stage = 1
        }
        if (!model || model.isSample || form || !hasTeam) return
        form = formMaker.createObject(sheetView, { model: sheetView.model, folderID: sheetView.folderID,
                                                   startPath: sheetView.team.paths[0] })
    }
    onModelChanged: appear()
    onHasTeamChanged: appear()
    onSampleChanged: appear()
    Component.onCompleted: appear()
    Component {
        id: formMaker
        SetUpForm {}
    }

    // The sample script: one wait of 0.7 seconds on the model's loop for
    // each stage, made anew whenever the stage changes and gone with the
    // sheet.
    Repeater {
        model: sheetView.sample && sheetView.stage >= 1 ? [sheetView.stage] : []
        delegate: Item {
            LoopDelay {
                model: sheetView.model
                seconds: 0.7
                running: true
                onElapsed: sheetView.nextFrame()
            }
        }
    }
    function nextFrame() {
        if (stage < SyncSheetsFace.sampleFrames()) {
            stage += 1
        } else {
            model.send("folder.setUpTeam", { id: folderID })
            model.setSheet(null)
        }
    }

    TesselDialog {
        id: dialog
        visible: sheetView.hasTeam && (sheetView.sample || !!sheetView.form)
        title: sheetView.hasTeam ? sheetView.team.title : ""
        titleSize: 16
        dialogWidth: 460

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 10
            TesselInputBox {
                objectName: "place"
                Layout.fillWidth: true
                mono: true
                text: sheetView.sample ? sheetView.samplePath : sheetView.form ? sheetView.form.path : ""
            }
            TesselButton {
                objectName: "choose"
                kind: "plain"
                text: Strings.Sheets.choose
                enabled: sheetView.sample ? sheetView.stage === 0 : !!sheetView.form && !sheetView.form.working
                onClicked: {
                    if (sheetView.sample) sheetView.pick += 1
                    else if (sheetView.form) sheetView.form.chooseNewFromChooser()
                }
            }
        }
        // The live form's note.
        TesselFieldNote {
            objectName: "note"
            visible: !sheetView.sample
            error: !!sheetView.form && sheetView.form.refusal !== ""
            text: error ? sheetView.form.refusal : Strings.TeamSetup.emptyFolder
            label.textFormat: Text.PlainText
        }
        // The sample form's problem.
        Text {
            objectName: "problem"
            visible: sheetView.sample && sheetView.problem !== ""
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: sheetView.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Tessel.palette.danger
        }
        Row {
            objectName: "address"
            Layout.topMargin: 6
            Text {
                objectName: "opensAt"
                text: Strings.TeamSetup.opensAt
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Tessel.palette.muted
            }
            Text {
                objectName: "addressValue"
                text: sheetView.hasTeam ? sheetView.team.address : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.family: "monospace"
                color: Tessel.palette.muted
            }
        }
        T.AbstractButton {
            objectName: "trust"
            visible: sheetView.sample
            Layout.fillWidth: true
            Layout.topMargin: 14
            enabled: sheetView.stage < 1
            implicitHeight: implicitContentHeight
            background: Item {}
            contentItem: RowLayout {
                spacing: 9
                TesselCheck {
                    objectName: "trustCheck"
                    Layout.alignment: Qt.AlignTop
                    on: sheetView.trust
                }
                Text {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: Strings.TeamSetup.trustCheck
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    // 13.5 pixels: points at the 96 dots per inch of Qt's logical pixels.
                    font.pointSize: 10.125
                    color: Tessel.palette.ink2
                }
            }
            onClicked: sheetView.trust = !sheetView.trust
        }
        Text {
            objectName: "sampleDownloadLine"
            visible: sheetView.sample && sheetView.stage >= 1
            Layout.fillWidth: true
            Layout.topMargin: 14
            text: sheetView.frame.line
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Tessel.palette.muted
        }
        TesselProgress {
            objectName: "sampleDownloadBar"
            visible: sheetView.sample && sheetView.stage >= 1
            Layout.topMargin: 6
            fraction: sheetView.frame.fraction
        }
        Loader {
            objectName: "follow"
            Layout.fillWidth: true
            // Gone with the rest when the folder leaves the snapshot.
            active: sheetView.hasTeam && !sheetView.sample && !!sheetView.form && sheetView.form.following
            visible: active
            sourceComponent: FirstDownloadFollow {
                model: sheetView.model
                folderID: sheetView.folderID
            }
        }

        buttons: [
            TesselButton {
                objectName: "cancel"
                kind: "plain"
                text: !sheetView.sample && sheetView.form && sheetView.form.following ? Strings.TeamSetup.close
                                                                                       : Strings.Sheets.cancel
                onClicked: sheetView.model.setSheet(null)
            },
            TesselButton {
                objectName: "setUp"
                kind: "primary"
                visible: sheetView.sample ? sheetView.stage === 0 : !!sheetView.form && !sheetView.form.following
                enabled: sheetView.sample ? sheetView.problem === "" : !!sheetView.form && !sheetView.form.working
                opacity: !enabled ? 0.42 : down ? 0.85 : 1
                text: !sheetView.sample && sheetView.form && sheetView.form.working ? Strings.AccountFolder.settingUp
                                                                                    : Strings.TeamSetup.setUp
                onClicked: {
                    if (sheetView.sample) sheetView.stage = 1
                    else if (sheetView.form) sheetView.form.setUp()
                }
            }
        ]
    }
}
