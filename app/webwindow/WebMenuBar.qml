import QtQuick
import QtQuick.Templates as T
import Tessel

// A window's menus as a bar drawn by the kit: each menu a title that drops
// its items down. menus: [{ title, items: [{ name, title, key, enabled }] }],
// an item without a name a separator; act gives the name of the item
// picked.
Rectangle {
    id: bar
    property var menus: []
    signal act(string name)
    readonly property var p: Tessel.palette

    implicitHeight: 26
    color: p.side
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: bar.p.sideBorder }

    Row {
        x: 6
        height: parent.height
        Repeater {
            model: bar.menus
            Item {
                id: menuTitle
                required property var modelData
                required property int index
                objectName: "menu" + index
                width: title.implicitWidth + 20
                height: bar.height
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 4
                    visible: menu.opened
                    color: bar.p.sideActive
                }
                Text {
                    id: title
                    anchors.centerIn: parent
                    text: menuTitle.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: bar.p.ink
                }
                MouseArea { anchors.fill: parent; onClicked: menu.opened ? menu.close() : menu.open() }
                T.Popup {
                    id: menu
                    y: bar.height
                    padding: 4
                    implicitWidth: Math.max(220, items.implicitWidth + 8)
                    implicitHeight: items.implicitHeight + 8
                    background: Rectangle { radius: 6; color: bar.p.menuBg; border.color: bar.p.menuBorder }
                    contentItem: Column {
                        id: items
                        Repeater {
                            model: menuTitle.modelData.items
                            Item {
                                id: entry
                                required property var modelData
                                readonly property bool separator: !modelData.name
                                readonly property bool on: !separator && modelData.enabled !== false
                                objectName: separator ? "" : "item_" + modelData.name
                                enabled: on
                                width: Math.max(212, label.implicitWidth + key.implicitWidth + 48)
                                height: separator ? 9 : 24
                                Rectangle {
                                    visible: entry.separator
                                    anchors.centerIn: parent
                                    width: parent.width - 12
                                    height: 1
                                    color: bar.p.rowSep
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 4
                                    visible: hover.containsMouse && entry.on
                                    color: bar.p.menuHi
                                }
                                Text {
                                    id: label
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.title || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: hover.containsMouse && entry.on ? bar.p.menuHiFg : bar.p.ink
                                    opacity: entry.on ? 1 : 0.4
                                }
                                Text {
                                    id: key
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.key || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: hover.containsMouse && entry.on ? bar.p.menuHiFg : bar.p.muted
                                    opacity: entry.on ? 1 : 0.4
                                }
                                MouseArea {
                                    id: hover
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    enabled: entry.on
                                    onClicked: {
                                        menu.close()
                                        bar.act(entry.modelData.name)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
