import QtQuick
import QtQuick.Layouts
import Tessel

// The offer to mark an app from elsewhere as one's own; the core asks for
// the typed phrase.
TesselRow {
    id: section
    property var app: ({})
    property Item owner

    objectName: "claimRow"
    visible: !!app && app.claim === true
    Layout.fillWidth: true
    title: Strings.Apps.claimTitle
    subtitle: Strings.Apps.claimSub
    leading: Component {
        TesselSymbol { name: "person"; size: 13; color: section.p.muted }
    }
    trailing: Component {
        TesselButton {
            objectName: "claim"
            kind: "plain"
            text: Strings.Apps.claimButton
            onClicked: section.owner.send("app.claimFile", { "id": section.app.id })
        }
    }
}
