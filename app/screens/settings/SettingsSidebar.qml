import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Settings

// The settings window's sidebar: a row per pane the core offers, each with
// its tile, its title and its waiting count, active the highlighted one.
// A row sets the model's route to its pane, also the highlighted one, which
// leads back from a page to its pane's list.
Rectangle {
    id: sidebar
    property QtObject model
    property string active: "general"
    readonly property var rows: model ? SettingsFace.rows(model, model.snapshot) : []
    readonly property var p: Tessel.palette

    width: 214
    implicitWidth: 214
    implicitHeight: column.implicitHeight + 12 + 14
    radius: 10
    color: p.side
    border.width: 1
    border.color: p.sideBorder

    ColumnLayout {
        id: column
        x: 9
        y: 12
        width: sidebar.width - 18
        spacing: 2

        Item {
            Layout.fillWidth: true
            implicitHeight: 32
        }
        // By count, so that a new snapshot updates the rows in place and a
        // click under way is not lost to a row made anew.
        Repeater {
            model: sidebar.rows.length
            delegate: T.AbstractButton {
                id: row
                readonly property var rowData: sidebar.rows[index] || ({})
                objectName: "row-" + rowData.pane
                readonly property bool isActive: rowData.pane === sidebar.active
                Layout.fillWidth: true
                focusPolicy: Qt.NoFocus
                topPadding: 6
                bottomPadding: 6
                leftPadding: 9
                rightPadding: 9
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                onClicked: if (sidebar.model) sidebar.model.setRoute({pane: {_0: rowData.pane}})

                contentItem: RowLayout {
                    spacing: 9
                    Squircle {
                        tint: rowData.tint
                        symbol: rowData.symbol
                        size: "regular"
                    }
                    Text {
                        objectName: "title"
                        Layout.fillWidth: true
                        text: rowData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pointSize: 10.125  // 13.5 pixels
                        font.weight: Font.Medium
                        color: row.isActive ? sidebar.p.sideSelectedInk : sidebar.p.ink2
                    }
                    TesselBadge {
                        objectName: "badge"
                        visible: rowData.badge >= 1
                        count: rowData.badge
                    }
                }
                background: Rectangle {
                    radius: 7
                    color: row.isActive ? sidebar.p.sideSelected : "transparent"
                }
            }
        }
    }
}
