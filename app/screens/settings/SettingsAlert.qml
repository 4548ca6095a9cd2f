import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// The settings window's confirmation: the kit's alert box as a modal popup
// over the whole window on the scrim, with Cancel (also Escape) and one
// destructive button. open() shows it; either button closes it first.
// Options: the confirming button before Cancel (cancelFirst false), its kind
// ("primary" for one without a role), Cancel's text, and a text field
// under the message (hasField) whose text is fieldText, set from it as
// the person types.
T.Popup {
    id: alert
    property string title
    property string message
    property string actionTitle
    // Styled by default, plain for text that came from outside.
    property int messageFormat: Text.StyledText
    property bool cancelFirst: true
    property string actionKind: "danger"
    property string cancelTitle: Strings.Sheets.cancel
    property bool hasField: false
    property string fieldPlaceholder
    property string fieldText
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

    onAboutToShow: if (hasField) {
        field.text = fieldText
        field.forceActiveFocus()
        field.selectAll()
    }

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
                extra: [
                    TesselInput {
                        id: field
                        objectName: "alertField"
                        visible: alert.hasField
                        Layout.topMargin: 12
                        placeholderText: alert.fieldPlaceholder
                        onTextEdited: alert.fieldText = text
                        Keys.onReturnPressed: actionButton.clicked()
                        Keys.onEnterPressed: actionButton.clicked()
                    }
                ]
                buttons: [
                    TesselButton {
                        objectName: alert.cancelFirst ? "alertCancel" : ""
                        visible: alert.cancelFirst
                        kind: "plain"
                        text: alert.cancelTitle
                        onClicked: alert.cancel()
                    },
                    TesselButton {
                        id: actionButton
                        objectName: "alertAction"
                        kind: alert.actionKind
                        text: alert.actionTitle
                        onClicked: {
                            alert.close()
                            alert.confirmed()
                        }
                    },
                    TesselButton {
                        objectName: alert.cancelFirst ? "" : "alertCancel"
                        visible: !alert.cancelFirst
                        kind: "plain"
                        text: alert.cancelTitle
                        onClicked: alert.cancel()
                    }
                ]
            }
        }
    }
}
