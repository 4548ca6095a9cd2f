import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// The sheet that makes a folder trusted. It asks the core about the folder
// as it shows; for one of the person's main folders it shows the main-folder
// form (choose another folder, or trust it all the same, no Cancel), else
// the confirm form with what trusting does, the trusted folders already
// inside, the core's refusal and Cancel. Both show the new-address warning
// when the folder lies inside a trusted one; Trust then sends that warning
// acknowledged. The sheet closes when the core trusted the folder, or when
// the chooser gave no other folder.
TesselAlertBox {
    id: box
    property QtObject model
    property var sheet
    readonly property bool main: form.isMainFolder
    readonly property alias form: form

    // The check belongs to the sheet, not to a form: switching forms
    // neither repeats nor stops it. It starts once the sheet's model is
    // made, as the sheet shows.
    property bool checkStarted: false
    function startCheck() {
        if (checkStarted || !form.made) return
        checkStarted = true
        form.check()
    }
    TrustForm {
        id: form
        model: box.model
        sheet: box.sheet
        onMadeChanged: box.startCheck()
    }
    Component.onCompleted: startCheck()

    function close() {
        if (box.model) box.model.setSheet(null)
    }
    function trust() {
        form.trust(took => {
            if (took) box.close()
        })
    }

    title: form.title
    message: form.message
    messageFormat: Text.RichText

    extra: [
        TesselCard {
            id: insideCard
            objectName: "insideCard"
            visible: !box.main && form.insideCount > 0
            Layout.fillWidth: true
            Layout.topMargin: 14
            kind: "plain"
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 11
                Squircle {
                    Layout.alignment: Qt.AlignVCenter
                    tint: "sky"
                    symbol: "folder"
                    size: "regular"
                }
                Text {
                    objectName: "insideText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: form.insideText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 13
                    color: Tessel.palette.muted
                }
            }
        },
        NewAddressWarning {
            objectName: "warning"
            text: form.warning
        },
        TesselFieldNote {
            objectName: "problem"
            visible: !box.main && form.problem !== ""
            Layout.fillWidth: true
            error: true
            text: form.problem
            label.textFormat: Text.PlainText
        }
    ]

    buttons: [
        TesselButton {
            objectName: "chooseAnother"
            visible: box.main
            kind: "plain"
            text: Strings.TrustSheet.chooseAnother
            onClicked: form.chooseAnother(chosen => {
                if (!chosen) box.close()
            })
        },
        TesselButton {
            objectName: "cancel"
            visible: !box.main
            kind: "plain"
            text: Strings.Sheets.cancel
            onClicked: box.close()
        },
        TesselButton {
            objectName: "trust"
            kind: box.main ? "plain" : "primary"
            text: form.trustTitle
            enabled: form.ready
            opacity: form.ready ? (down ? 0.85 : 1) : 0.42
            onClicked: box.trust()
        }
    ]
}
