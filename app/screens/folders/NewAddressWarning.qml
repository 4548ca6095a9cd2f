import QtQuick
import QtQuick.Layouts
import Tessel

// The trust sheet's warning card: the folder lies inside a trusted one, so
// its HTML files get a new address. Hidden while text is empty.
TesselCard {
    id: card
    property string text
    kind: "warn"
    visible: text !== ""
    Layout.fillWidth: true
    Layout.topMargin: 14

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 11
        TesselSymbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: "exclamationmark.triangle.fill"
            size: 13
            color: Tessel.palette.warnFg
        }
        Text {
            objectName: "warningText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: card.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 13
            color: Tessel.palette.warnFg
        }
    }
}
