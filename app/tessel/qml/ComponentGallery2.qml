import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// The gallery's second page: the controls of the kit's second half (note
// rows, radio marks, progress bars, the shared-folder row, menu pickers),
// every squircle size and colour, and every symbol. Like the first page it
// holds a little sample state of its own (the radio picked, the shared
// switch, the picked speed) and nothing on it reaches the app.
Flickable {
    id: gallery
    property bool keepBoth: true
    property bool sharedOn: true
    property string speed: "steady"
    readonly property var squircleColors: ["slate", "sky", "amber", "cobalt", "rose", "jade", "teal", "plum", "red"]
    readonly property var squircleSizes: ["regular", "medium", "large", "extraLarge"]
    readonly property var g: Strings.Preview.Gallery2
    readonly property var p: Tessel.palette
    readonly property alias page: page
    readonly property alias stack: stack

    contentWidth: page.width
    contentHeight: page.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    T.ScrollBar.vertical: T.ScrollBar {
        policy: T.ScrollBar.AlwaysOn
        parent: gallery
        x: gallery.width - width
        height: gallery.height
        width: 8
        padding: 2
        visible: gallery.contentHeight > gallery.height
        contentItem: Rectangle {
            implicitWidth: 4
            radius: 2
            color: gallery.p.faint
        }
    }

    Item {
        id: page
        width: 560
        height: stack.implicitHeight + 48

        ColumnLayout {
            id: stack
            x: 24
            y: 24
            width: 512
            spacing: 0

            Text {
                objectName: "pageTitle"
                text: gallery.g.title
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
                color: Tessel.foreground
            }
            PreviewNote { text: gallery.g.note }

            TesselGroupTitle { text: gallery.g.notes }
            TesselCard {
                Layout.fillWidth: true
                TesselNoteRow { objectName: "sampleNote"; text: gallery.g.noteText }
                TesselRowDivider {}
                TesselNoteRow {
                    text: gallery.g.noteWithTrailing
                    trailing: Component { TesselLink { text: gallery.g.noteLink } }
                }
            }

            TesselGroupTitle { text: gallery.g.radios }
            TesselCard {
                Layout.fillWidth: true
                Repeater {
                    model: [{ on: true, label: gallery.g.radioOn }, { on: false, label: gallery.g.radioOff }]
                    // The row takes the press; the mark only draws.
                    T.AbstractButton {
                        id: choice
                        required property var modelData
                        readonly property bool picked: modelData.on === gallery.keepBoth
                        Layout.fillWidth: true
                        implicitHeight: radioRow.implicitHeight + 20
                        text: modelData.label
                        onClicked: gallery.keepBoth = modelData.on
                        contentItem: Item {}
                        background: Item {}
                        RowLayout {
                            id: radioRow
                            x: 14
                            y: 10
                            width: parent.width - 28
                            spacing: 11
                            TesselRadio { objectName: choice.modelData.on ? "radioOn" : "radioOff"; on: choice.picked }
                            Text {
                                Layout.fillWidth: true
                                text: choice.text
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: gallery.p.ink
                            }
                        }
                    }
                }
            }

            TesselGroupTitle { text: gallery.g.progress }
            TesselCard {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 8
                    Repeater {
                        model: [{ f: 0, label: gallery.g.progressNone }, { f: 0.4, label: gallery.g.progressPart },
                                { f: 1, label: gallery.g.progressDone }]
                        ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 4
                            Text {
                                text: modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: gallery.p.muted
                            }
                            TesselProgress { fraction: modelData.f }
                        }
                    }
                    RowLayout {
                        spacing: 8
                        TesselSpinner { objectName: "gallerySpinner" }
                        Text {
                            text: gallery.g.progressUnknown
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: gallery.p.muted
                        }
                    }
                }
            }

            TesselGroupTitle { text: gallery.g.shared }
            TesselCard {
                Layout.fillWidth: true
                SharedSwitchRow {
                    objectName: "sampleShared"
                    shared: ({ service: gallery.g.sharedService })
                    toggle: ({ value: gallery.sharedOn, enabled: true })
                    subtitle: gallery.g.sharedSubtitle
                    onSend: (on) => gallery.sharedOn = on
                }
                TesselRowDivider {}
                SharedSwitchRow {
                    shared: ({ service: gallery.g.sharedService })
                    toggle: ({ value: false, enabled: false })
                    subtitle: gallery.g.sharedOffSubtitle
                }
            }

            TesselGroupTitle { text: gallery.g.pickers }
            TesselCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.margins: 14
                    spacing: 14
                    TesselMenuPicker {
                        objectName: "samplePicker"
                        label: gallery.g.pickerLabel
                        entries: [{ value: "slow", text: gallery.g.pickerSlow },
                                  { value: "steady", text: gallery.g.pickerSteady },
                                  { value: "fast", text: gallery.g.pickerFast }]
                        current: gallery.speed
                        onChosen: value => gallery.speed = value
                    }
                    TesselMenuPicker {
                        objectName: "emptyPicker"
                        label: gallery.g.pickerLabel
                        current: gallery.g.pickerEmpty
                    }
                }
            }

            TesselGroupTitle { text: gallery.g.squircleSizes }
            TesselCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.margins: 14
                    spacing: 12
                    Repeater {
                        model: gallery.squircleSizes
                        Squircle {
                            required property string modelData
                            Layout.alignment: Qt.AlignBottom
                            tint: "cobalt"
                            symbol: "folder"
                            size: modelData
                        }
                    }
                }
            }

            TesselGroupTitle { text: gallery.g.squircleColors }
            TesselCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.margins: 14
                    spacing: 10
                    Repeater {
                        model: gallery.squircleColors
                        Squircle {
                            required property string modelData
                            tint: modelData
                            symbol: "doc"
                            size: "medium"
                        }
                    }
                }
            }

            TesselGroupTitle { text: gallery.g.symbols }
            TesselCard {
                Layout.fillWidth: true
                GridLayout {
                    objectName: "symbolGrid"
                    Layout.margins: 14
                    columns: 11
                    columnSpacing: 14
                    rowSpacing: 12
                    Repeater {
                        model: TesselSymbols.names
                        Squircle {
                            required property string modelData
                            required property int index
                            tint: gallery.squircleColors[index % gallery.squircleColors.length]
                            symbol: modelData
                            size: "medium"
                        }
                    }
                }
            }
        }
    }
}
