import QtQuick
import QtQuick.Layouts
import Tessel

// The card a notice shows in when the desktop cannot show it as a
// notification: its title, its message, a muted footnote saying why it is
// here, and, when actionTitle is not empty, one button that emits
// triggered. Every text is shown as given, never as markup.
TesselCard {
    id: card
    property string title
    property string message
    property string footnote
    property string actionTitle
    signal triggered()

    width: 340
    implicitWidth: 340

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 4

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: card.p.ink
        }
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: card.p.ink2
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 10
            Text {
                objectName: "footnote"
                Layout.fillWidth: true
                text: card.footnote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: card.p.muted
            }
            TesselButton {
                objectName: "action"
                visible: card.actionTitle !== ""
                text: card.actionTitle
                onClicked: card.triggered()
            }
        }
    }
}
