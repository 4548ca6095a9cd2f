import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Sync

// Where the first folder of the account (the sheet's user name) that is
// not on this computer yet should live: a new folder at the suggested
// place or one the person already has. Over the core (the live form) a
// SetUpForm, made as the sheet comes, asks the core to set it up (an
// existing folder with files first answers "confirm-needed" with what a
// first sync would do, and the next press confirms), then the first
// download is followed until the sheet closes. With no such folder the
// sheet closes as it comes. Over the sample host (chosen on every redraw
// by the model's isSample) it shows fixed sample content and only connects
// the sample account.
TesselDialog {
    id: dialog
    property QtObject model
    property var sheet: null
    property QtObject actions: null

    readonly property string username: sheet && sheet.username !== undefined ? sheet.username : ""
    readonly property bool sample: !!model && model.isSample
    readonly property string suggested: SyncSheetsFace.accountPath(username)
    property QtObject form: null

    visible: sample || !!form
    title: SyncSheetsFace.accountTitle(username)
    titleSize: 16
    dialogWidth: 460

    function appear() {
        if (!model || model.isSample || form || !sheet) return
        // Read from the sheet itself: the bindings made from it may not have
        // heard of its change yet.
        const name = sheet.username !== undefined ? sheet.username : ""
        const id = SyncSheetsFace.accountFolderID(model, name)
        if (id !== "") {
            form = formMaker.createObject(dialog, { model: dialog.model, folderID: id,
                                                    startPath: SyncSheetsFace.accountPath(name) })
        } else {
            // Closed from the event loop, not from inside the change that
            // showed the sheet.
            const m = model
            Qt.callLater(() => m.setSheet(null))
        }
    }
    onModelChanged: appear()
    onSheetChanged: appear()
    onSampleChanged: appear()
    Component {
        id: formMaker
        SetUpForm {}
    }

    readonly property string lead: "<span>" + escaped(Strings.AccountFolder.willStart) + "</span>"
        + "<span style=\"font-family:monospace\">" + unbroken(escaped(SyncSheetsFace.accountAddress(username))) + "</span>"
        + "<span>" + escaped(Strings.AccountFolder.willEnd) + "</span>"
    // The address kept on one line: word joiners around its punctuation.
    function unbroken(text) {
        return text.replace(/([.:])/g, "\u2060$1\u2060")
    }
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // The live form.
    TesselCard {
        objectName: "choices"
        visible: !dialog.sample && !!dialog.form
        Layout.fillWidth: true
        Layout.topMargin: 12
        kind: "plain"
        ChoiceRow {
            objectName: "newFolder"
            on: !!dialog.form && !dialog.form.existing
            lead: Strings.AccountFolder.newFolder
            mono: dialog.suggested
            onClicked: if (dialog.form) dialog.form.chooseNew(dialog.suggested)
        }
        TesselRowDivider {}
        ChoiceRow {
            objectName: "existingFolder"
            on: !!dialog.form && dialog.form.existing
            lead: dialog.form && dialog.form.existing ? "" : Strings.AccountFolder.existing
            mono: dialog.form && dialog.form.existing ? dialog.form.path : ""
            onClicked: if (dialog.form) dialog.form.chooseExisting()
        }
    }
    Text {
        objectName: "counts"
        visible: !dialog.sample && !!dialog.form && dialog.form.countsLine !== ""
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: dialog.form ? dialog.form.countsLine : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Tessel.palette.ink2
    }
    TesselFieldNote {
        objectName: "refusal"
        visible: !dialog.sample && !!dialog.form && dialog.form.refusal !== ""
        error: true
        text: dialog.form ? dialog.form.refusal : ""
        label.textFormat: Text.PlainText
    }

    // The sample form.
    TesselCard {
        objectName: "sampleChoices"
        visible: dialog.sample
        Layout.fillWidth: true
        Layout.topMargin: 12
        kind: "plain"
        ChoiceRow {
            fixed: true
            on: true
            lead: Strings.AccountFolder.newFolder
            mono: dialog.suggested
        }
        TesselRowDivider {}
        ChoiceRow {
            objectName: "sampleExisting"
            on: false
            lead: Strings.AccountFolder.existing
            onClicked: dialog.model.say(Strings.AccountFolder.wouldChooseExisting)
        }
    }
    Text {
        objectName: "willDownload"
        visible: dialog.sample
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: SyncSheetsFace.sampleWillDownload()
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Tessel.palette.ink2
    }

    // Both forms.
    TesselLead {
        objectName: "lead"
        Layout.topMargin: 6
        textFormat: Text.RichText
        text: dialog.lead
    }
    Loader {
        objectName: "follow"
        Layout.fillWidth: true
        active: !dialog.sample && !!dialog.form && dialog.form.following
        visible: active
        sourceComponent: FirstDownloadFollow {
            model: dialog.model
            folderID: dialog.form ? dialog.form.folderID : ""
        }
    }

    buttons: [
        TesselButton {
            objectName: "back"
            kind: "plain"
            text: Strings.AccountFolder.back
            enabled: dialog.sample || !dialog.form || !dialog.form.following
            onClicked: dialog.model.setSheet({ "case": "connect" })
        },
        TesselButton {
            objectName: "setUp"
            kind: "primary"
            visible: dialog.sample || (!!dialog.form && !dialog.form.following)
            enabled: dialog.sample || (!!dialog.form && !dialog.form.working)
            text: dialog.sample ? Strings.AccountFolder.setUpAndSync
                  : dialog.form && dialog.form.working ? Strings.AccountFolder.settingUp
                  : dialog.form && dialog.form.countsLine !== "" ? Strings.AccountFolder.syncThese
                  : Strings.AccountFolder.setUpAndSync
            onClicked: {
                if (dialog.sample) {
                    SyncSheetsFace.connectSample(dialog.model)
                    dialog.model.setSheet(null)
                } else if (dialog.form) {
                    dialog.form.setUp()
                }
            }
        }
    ]
}
