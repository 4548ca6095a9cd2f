import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// The sheet that merges a served folder into the served folder it lies in:
// what happens to its HTML files and their browser data, the core's
// refusal, and the merge, which closes the sheet when the core did it.
// Names and count follow the snapshot. Cancel closes it without waiting.
TesselDialog {
    id: dialog
    property QtObject model
    property var sheet

    MergeForm {
        id: form
        model: dialog.model
        sheet: dialog.sheet
    }

    title: form.title
    titleSize: 16
    dialogWidth: 460

    TesselLead {
        objectName: "lead"
        Layout.topMargin: 6
        text: form.message
        textFormat: Text.PlainText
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
            objectName: "confirmMerge"
            kind: "primary"
            text: form.action
            enabled: form.ready
            opacity: form.ready ? (down ? 0.85 : 1) : 0.42
            onClicked: form.confirm()
        }
    ]
}
