import QtQuick
import QtQuick.Layouts
import Tessel

// The warning card of a run that started for the first time after an
// outside edit, with its Stop button.
TesselCard {
    id: card
    property string text
    readonly property var p: Tessel.palette
    signal stop()

    kind: "warn"
    TesselRow {
        title: card.text
        leading: Component {
            TesselSymbol {
                name: "exclamationmark.triangle.fill"
                size: 14
                color: card.p.warnFg
            }
        }
        trailing: Component {
            TesselButton {
                objectName: "stopNoticeStop"
                kind: "plain"
                text: Strings.Apps.stop
                onClicked: card.stop()
            }
        }
    }
}
