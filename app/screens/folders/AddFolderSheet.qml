import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// The last step of serving a folder that a sharing service keeps in step
// with other computers: its name, its whole path, the switch that has its
// apps ask before code changed elsewhere runs, the core's refusal, and Add
// Folder, which serves it (the core names it) and closes the sheet when the
// core took it. Cancel closes it without waiting.
TesselAlertBox {
    id: box
    property QtObject model
    property var sheet

    AddFolderForm {
        id: form
        model: box.model
        sheet: box.sheet
    }

    title: form.title
    message: form.message
    messageFormat: Text.RichText

    extra: [
        TesselRow {
            objectName: "sharedRow"
            Layout.topMargin: 14
            title: form.sharedTitle
            subtitle: Strings.FolderPage.sharedSub
            trailing: Component {
                TesselSwitch {
                    objectName: "sharedSwitch"
                    text: form.sharedTitle
                    checked: form.shared
                    onToggled: {
                        const on = checked
                        checked = Qt.binding(() => form.shared)
                        form.setShared(on)
                    }
                }
            }
        },
        TesselFieldNote {
            objectName: "problem"
            visible: form.problem !== ""
            Layout.fillWidth: true
            error: true
            text: form.problem
            label.textFormat: Text.PlainText
        }
    ]

    buttons: [
        TesselButton {
            objectName: "cancel"
            kind: "plain"
            text: Strings.Sheets.cancel
            onClicked: if (box.model) box.model.setSheet(null)
        },
        TesselButton {
            objectName: "add"
            kind: "primary"
            text: Strings.AddFolderSheet.add
            enabled: form.ready
            opacity: form.ready ? (down ? 0.85 : 1) : 0.42
            onClicked: form.add(took => {
                if (took && box.model) box.model.setSheet(null)
            })
        }
    ]
}
