import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The sheet of the custom AI command: one line, starting at the listed
// custom command, saved through the core exactly as typed. The core's yes
// closes it; its refusal shows under the field until the next edit. Cancel
// (and Escape, through the router) closes it and sends nothing. Its model
// is made with the sheet and goes with it.
TesselDialog {
    id: dialog
    property QtObject model

    title: Strings.General.aiCustomSheetTitle
    titleSize: 16
    dialogWidth: 460

    CustomCommandForm {
        id: form
        model: dialog.model
    }

    TesselLead {
        objectName: "lead"
        Layout.topMargin: 6
        text: Strings.General.aiCustomLead
        textFormat: Text.PlainText
    }
    TesselField {
        Layout.topMargin: 14
        label: Strings.General.aiCommand
        TesselInput {
            id: input
            objectName: "commandField"
            focus: true
            mono: true
            secure: false
            placeholderText: Strings.General.aiCommandPlaceholder
            text: form.command
            onTextEdited: form.setCommand(text)
        }
    }
    TesselFieldNote {
        objectName: "commandNote"
        text: Strings.General.aiCommandNote
        label.textFormat: Text.PlainText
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
            objectName: "primary"
            kind: "primary"
            text: Strings.General.aiSaveCommand
            enabled: form.ready
            onClicked: form.save(took => {
                if (took && dialog.model) dialog.model.setSheet(null)
            })
        }
    ]
}
