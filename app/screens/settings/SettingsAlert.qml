import QtQuick
import QtQuick.Templates as T
import Tessel

// The settings window's confirmation: the kit's alert box as a modal popup
// over the whole window on the scrim, with Cancel (also Escape) and one
// destructive button. open() shows it; either button closes it first.
T.Popup {
    id: alert
    property string title
    property string message
    property string actionTitle
    // Styled by default, plain for text that came from outside.
    property int messageFormat: Text.StyledText
    signal confirmed()
    signal cancelled()

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    padding: 0
    implicitWidth: contentWidth
    implicitHeight: contentHeight
    x: parent ? Math.round((parent.width - implicitWidth) / 2) : 0
    y: parent ? Math.round((parent.height - implicitHeight) / 2) : 0
    // The overlay lies outside every TesselRoot: the scrim takes the scheme
    // itself.
    T.Overlay.modal: Rectangle {
        objectName: "alertScrim"
        Tessel.dark: TesselScheme.dark
        color: Tessel.palette.scrim
    }
    background: null

    function cancel() {
        alert.close()
        alert.cancelled()
    }

    contentItem: TesselRoot {
        fillsWindow: false
        FocusScope {
            focus: true
            width: box.width
            height: box.implicitHeight
            Keys.onEscapePressed: event => {
                event.accepted = true
                alert.cancel()
            }
            TesselAlertBox {
                id: box
                objectName: "alertBox"
                title: alert.title
                message: alert.message
                messageFormat: alert.messageFormat
                buttons: [
                    TesselButton {
                        objectName: "alertCancel"
                        kind: "plain"
                        text: Strings.Sheets.cancel
                        onClicked: alert.cancel()
                    },
                    TesselButton {
                        objectName: "alertAction"
                        kind: "danger"
                        text: alert.actionTitle
                        onClicked: {
                            alert.close()
                            alert.confirmed()
                        }
                    }
                ]
            }
        }
    }
}
