import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// The sheet that points a folder missing on disk at the place the person
// chose: it asks the core about that place once, as it shows, and shows
// the place (in the core's form once it answered), the core's warnings or
// its refusal. "Find it…" relinks the folder with those warnings
// acknowledged and closes the sheet when the core did it; Cancel closes it.
TesselDialog {
    id: dialog
    property QtObject model
    property var sheet
    readonly property alias form: form

    property bool checkStarted: false
    function startCheck() {
        if (checkStarted || !form.made) return
        checkStarted = true
        form.check()
    }
    RelinkForm {
        id: form
        model: dialog.model
        sheet: dialog.sheet
        onMadeChanged: dialog.startCheck()
    }
    Component.onCompleted: startCheck()

    title: form.title
    titleSize: 16
    dialogWidth: 460

    TesselLead {
        objectName: "lead"
        Layout.topMargin: 6
        text: Strings.FolderPage.relinkLead
        textFormat: Text.PlainText
    }
    TesselField {
        Layout.topMargin: 14
        label: Strings.ServeSheet.folder
        TesselInputBox {
            objectName: "path"
            text: form.path
        }
    }
    Repeater {
        model: form.warningLines
        TesselNoteRow {
            objectName: "warning-" + index
            text: modelData
        }
    }
    TesselFieldNote {
        objectName: "problem"
        visible: form.problem !== ""
        error: true
        text: form.problem
        label.textFormat: Text.PlainText
    }

    buttons: [
        TesselButton {
            objectName: "cancel"
            kind: "plain"
            text: Strings.Sheets.cancel
            onClicked: if (dialog.model) dialog.model.setSheet(null)
        },
        TesselButton {
            objectName: "relink"
            kind: "primary"
            text: Strings.Programs.findIt
            enabled: form.ready
            opacity: form.ready ? (down ? 0.85 : 1) : 0.42
            onClicked: form.confirm(done => {
                if (done && dialog.model) dialog.model.setSheet(null)
            })
        }
    ]
}
