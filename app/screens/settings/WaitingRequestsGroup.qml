import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The permission requests waiting for the person that belong to one pane
// (its raw value), each with a button that opens the request panel on it
// through actions.answer; nothing at all while none waits.
Item {
    id: group
    property QtObject model
    property string pane: "folders"
    property QtObject actions: null
    readonly property var items: model ? SettingsFace.waiting(model, pane, model.snapshot) : []
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    visible: items.length > 0
    implicitWidth: column.implicitWidth
    implicitHeight: visible ? column.implicitHeight : 0

    ColumnLayout {
        id: column
        width: group.width
        spacing: 0
        TesselGroupTitle {
            objectName: "waitingTitle"
            text: Strings.Programs.waitingForYou
        }
        TesselCard {
            objectName: "waitingCard"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            kind: "warn"
            // By count, so that a new snapshot updates the rows in place.
            Repeater {
                model: group.items.length
                delegate: ColumnLayout {
                    id: entry
                    readonly property var item: group.items[index] || ({})
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {
                        objectName: "divider"
                        visible: index > 0
                    }
                    TesselRow {
                        objectName: "waiting-" + entry.item.id
                        title: entry.item.title
                        leading: Component {
                            TesselSymbol {
                                name: "questionmark.circle"
                                size: 13
                                color: group.p.warnFg
                            }
                        }
                        trailing: Component {
                            TesselButton {
                                objectName: "answer-" + entry.item.id
                                kind: "primary"
                                text: Strings.Programs.answer
                                onClicked: if (group.actions) group.actions.answer(entry.item)
                            }
                        }
                    }
                }
            }
        }
    }
}
