import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The sheet that moves the core to another loopback port: what a new port
// means, the field (starting at the current port), the core's refusal under
// it, and Change port, which turns into Restart anyway when the core says a
// restart would stop running work. Cancel closes it; so does the core's
// yes. Its model is made with the sheet and goes with it.
TesselDialog {
    id: dialog
    property QtObject model

    title: Strings.Advanced.changePortTitle
    titleSize: 16
    dialogWidth: 460

    ChangePortForm {
        id: form
        model: dialog.model
    }

    TesselLead {
        objectName: "lead"
        Layout.topMargin: 6
        Layout.bottomMargin: 14
        text: form.lead
        textFormat: Text.PlainText
    }
    TesselField {
        label: Strings.Advanced.changePortField
        TesselInput {
            id: input
            objectName: "portField"
            focus: true
            mono: true
            placeholderText: String(form.currentPort)
            // The field shows what the model keeps: only number characters.
            // An edit the model drops is undone here (the model's text did
            // not change, so the binding would not).
            text: form.text
            onTextEdited: {
                form.setText(text)
                if (text !== form.text) {
                    const at = Math.min(cursorPosition, form.text.length)
                    text = form.text
                    cursorPosition = at
                }
            }
        }
    }
    TesselFieldNote {
        objectName: "currentNote"
        text: form.currentNote
        label.textFormat: Text.PlainText
    }
    TesselFieldNote {
        objectName: "problem"
        visible: form.problem !== ""
        error: true
        text: form.problem
        label.textFormat: Text.PlainText
    }
    TesselFieldNote {
        objectName: "documents"
        visible: form.problem !== "" && form.documents.length > 0
        error: true
        text: form.documentsLine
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
            text: form.actionTitle
            enabled: form.ready
            onClicked: form.save(took => {
                if (took && dialog.model) dialog.model.setSheet(null)
            })
        }
    ]
}
