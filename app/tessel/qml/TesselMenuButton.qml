import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// A borderless button showing one symbol ("ellipsis.circle" unless told),
// at its own size, that opens its menu below it. items lists the menu's
// entries in order: {key, text} for an item, {separator: true} for a line
// between groups. Picking an item closes the menu and says its key through
// picked; each item is named "menuItem.<key>".
T.AbstractButton {
    id: button
    property string symbol: "ellipsis.circle"
    property var items: []
    readonly property alias menu: popup
    readonly property var p: Tessel.palette
    signal picked(string key)

    Layout.fillWidth: false
    Layout.fillHeight: false
    implicitWidth: 18
    implicitHeight: 18
    padding: 0
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ButtonMenu
    opacity: !enabled ? 0.45 : down || popup.visible ? 0.7 : 1

    contentItem: TesselSymbol {
        name: button.symbol
        size: 16
        color: button.p.ink2
    }
    background: null

    onClicked: popup.visible ? popup.close() : popup.open()

    T.Popup {
        id: popup
        objectName: "menuPopup"
        y: button.height + 4
        x: Math.round(button.width - width)
        padding: 4
        implicitWidth: Math.max(160, list.implicitWidth + leftPadding + rightPadding)
        implicitHeight: list.implicitHeight + topPadding + bottomPadding
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

        // The popup is drawn in the window's overlay, outside every
        // TesselRoot: it takes the scheme itself.
        background: Rectangle {
            Tessel.dark: TesselScheme.dark
            radius: 7
            color: Tessel.palette.menuBg
            border.width: 1
            border.color: Tessel.palette.menuBorder
        }
        contentItem: TesselRoot {
            fillsWindow: false
            color: "transparent"
            ColumnLayout {
                id: list
                width: popup.availableWidth
                spacing: 0
                // Made only while the menu shows.
                Repeater {
                    model: popup.visible ? button.items : []
                    delegate: Loader {
                        id: entry
                        required property var modelData
                        Layout.fillWidth: true
                        sourceComponent: entry.modelData.separator ? separator : item
                        Component {
                            id: separator
                            Item {
                                implicitHeight: 9
                                Rectangle {
                                    x: 6
                                    y: 4
                                    width: parent.width - 12
                                    height: 1
                                    color: Tessel.palette.menuBorder
                                }
                            }
                        }
                        Component {
                            id: item
                            T.ItemDelegate {
                                id: choice
                                objectName: "menuItem." + entry.modelData.key
                                text: entry.modelData.text
                                hoverEnabled: true
                                leftPadding: 10
                                rightPadding: 10
                                topPadding: 4
                                bottomPadding: 4
                                implicitWidth: label.implicitWidth + leftPadding + rightPadding
                                implicitHeight: label.implicitHeight + topPadding + bottomPadding
                                contentItem: Text {
                                    id: label
                                    text: choice.text
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: choice.hovered ? Tessel.palette.menuHiFg : Tessel.palette.ink
                                }
                                background: Rectangle {
                                    radius: 4
                                    color: choice.hovered ? Tessel.palette.menuHi : "transparent"
                                }
                                onClicked: {
                                    // Closing takes this item away: what
                                    // follows must not need its scope.
                                    const key = entry.modelData.key
                                    const owner = button
                                    popup.close()
                                    owner.picked(key)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
