import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// One installed app in the Apps pane: its name, where its HTML file lies
// and whose it is, the missing badge, the menu of what can be done with it,
// and the chevron to its own page. entry is the app's row of the pane's
// list (AppsRows); what the menu does is the pane's.
RowLayout {
    id: row
    property Item pane
    property var entry: ({})
    readonly property var p: Tessel.palette
    readonly property bool missing: entry.missing === true

    spacing: 0

    TesselRow {
        objectName: "appMain"
        Layout.fillWidth: true
        title: row.entry.name || ""
        subtitle: row.entry.subtitle || ""
        leading: Component {
            TesselSymbol {
                objectName: "appIcon"
                name: "app.badge"
                size: 14
                color: row.missing ? row.p.warnFg : row.p.muted
            }
        }
        trailing: Component {
            RowLayout {
                spacing: 8
                Text {
                    objectName: "missingBadge"
                    visible: row.missing
                    text: Strings.Apps.missingBadge
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: row.p.warnFg
                }
                TesselMenuButton {
                    objectName: "appMenu"
                    Accessible.name: row.entry.name || ""
                    items: [
                        { "key": "open", "text": Strings.Apps.open },
                        row.missing ? { "key": "locate", "text": Strings.Apps.locate }
                                    : { "key": "showHTMLFile", "text": Strings.Apps.showHTMLFile },
                        { "key": "showInFinder", "text": Strings.Apps.showInFinder },
                        { "separator": true },
                        { "key": "rename", "text": Strings.Apps.rename },
                        { "key": "uninstall", "text": Strings.Apps.uninstall }
                    ]
                    onPicked: key => {
                        const e = row.entry
                        if (key === "open") row.pane.openApp(e)
                        else if (key === "locate") row.pane.locate(e)
                        else if (key === "showHTMLFile") row.pane.revealFile(e)
                        else if (key === "showInFinder") row.pane.reveal(e)
                        else if (key === "rename") row.pane.rename(e)
                        else if (key === "uninstall") row.pane.uninstall(e)
                    }
                }
            }
        }
    }

    // The only way from the row to the app's page.
    T.AbstractButton {
        objectName: "appChevron"
        Accessible.name: row.entry.name || ""
        rightPadding: 12
        implicitWidth: chevron.width + rightPadding
        implicitHeight: chevron.height
        focusPolicy: Qt.TabFocus
        contentItem: Item {}
        background: null
        TesselSymbol {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 12
            color: row.p.muted
        }
        onClicked: if (row.pane.model) row.pane.model.setRoute({ "app": { "_0": row.entry.id } })
    }
}
