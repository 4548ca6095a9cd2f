import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// One scrolling page that shows every control of the kit once, with sample
// texts and a little sample state of its own (the switch, the segment and
// the input); nothing on it reaches the app.
Flickable {
    id: gallery
    property bool switchOn: true
    property int segment: 0
    property string input: Strings.Preview.Gallery.inputValue
    readonly property var squircleSymbols: ["folder", "doc", "terminal", "arrow.triangle.2.circlepath", "person",
                                            "arrow.down.circle", "slider.horizontal.3", "plus", "ellipsis"]
    readonly property var squircleColors: ["slate", "sky", "amber", "cobalt", "rose", "jade", "teal", "plum", "red"]
    readonly property var g: Strings.Preview.Gallery
    readonly property var p: Tessel.palette
    readonly property alias page: page
    readonly property alias stack: stack

    contentWidth: page.width
    contentHeight: page.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    T.ScrollBar.vertical: T.ScrollBar {
        id: scrollBar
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
            TesselPath { text: gallery.g.path }
            PreviewNote { text: gallery.g.note }
            TesselGroupTitle { text: gallery.g.cards }
            TesselCard {
                objectName: "rowsCard"
                Layout.fillWidth: true
                kind: "plain"
                TesselRow {
                    title: gallery.g.plainRowTitle
                    subtitle: gallery.g.plainRowSubtitle
                    pills: ["trusted", "served"]
                }
                TesselRowDivider {}
                TesselRow {
                    title: gallery.g.rowTitle
                    subtitle: gallery.g.rowSubtitle
                    pills: ["synced"]
                    leading: Component { Squircle { tint: "teal"; symbol: "folder"; size: "regular" } }
                    trailing: Component { StatusDot { kind: "green" } }
                }
                TesselRowDivider {}
                TesselRow {
                    objectName: "switchRow"
                    title: gallery.g.switchTitle
                    subtitle: gallery.g.switchSubtitle
                    trailing: Component {
                        TesselSwitch {
                            objectName: "sampleSwitch"
                            text: gallery.g.switchTitle
                            checked: gallery.switchOn
                            onToggled: gallery.switchOn = checked
                        }
                    }
                }
                TesselRowDivider {}
                TesselRow {
                    objectName: "badgeRow"
                    title: gallery.g.badgeTitle
                    trailing: Component { TesselBadge { objectName: "sampleBadge"; count: 3 } }
                }
            }
            TesselCard {
                Layout.fillWidth: true
                Layout.topMargin: 10
                kind: "warn"
                TesselRow {
                    title: gallery.g.warnCardTitle
                    subtitle: gallery.g.warnCardSubtitle
                    pills: ["warn"]
                    leading: Component { TesselSymbol { name: "exclamationmark.triangle.fill"; size: 15 } }
                }
            }
            TesselCard {
                Layout.fillWidth: true
                Layout.topMargin: 10
                kind: "err"
                TesselRow {
                    title: gallery.g.errCardTitle
                    subtitle: gallery.g.errCardSubtitle
                    pills: ["err"]
                    leading: Component { TesselSymbol { name: "exclamationmark.triangle.fill"; size: 15 } }
                }
            }
            TesselGroupTitle { text: gallery.g.buttons }
            TesselCard {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 10
                    RowLayout {
                        spacing: 8
                        TesselButton { kind: "plain"; text: gallery.g.plainButton }
                        TesselButton { kind: "large"; text: gallery.g.largeButton }
                        TesselButton { kind: "primary"; text: gallery.g.primaryButton }
                        TesselButton { kind: "danger"; text: gallery.g.dangerButton }
                    }
                    TesselButton { kind: "plain"; symbol: "plus"; text: gallery.g.withSymbol }
                    TesselButton { kind: "openDashboard"; text: gallery.g.openDashboard }
                }
            }
            TesselGroupTitle { text: gallery.g.pills }
            TesselCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.margins: 14
                    spacing: 6
                    Repeater {
                        model: ["trusted", "served", "synced", "warn", "err"]
                        TesselPill {
                            required property string modelData
                            level: modelData
                            text: Strings.Levels[modelData === "warn" ? "warning" : modelData === "err" ? "error" : modelData]
                        }
                    }
                }
            }
            TesselGroupTitle { text: gallery.g.squircles }
            TesselCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.margins: 14
                    spacing: 10
                    Repeater {
                        model: gallery.squircleColors
                        Squircle {
                            required property string modelData
                            required property int index
                            tint: modelData
                            symbol: gallery.squircleSymbols[index]
                            size: "regular"
                        }
                    }
                    Squircle { tint: "cobalt"; symbol: "doc"; size: "large" }
                    Squircle { tint: "amber"; symbol: "arrow.down.circle"; size: "extraLarge" }
                }
            }
            TesselGroupTitle { text: gallery.g.statusDots }
            TesselCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.margins: 14
                    spacing: 12
                    Repeater {
                        model: ["green", "amber", "blue", "red", "muted"]
                        StatusDot {
                            required property string modelData
                            kind: modelData
                        }
                    }
                }
            }
            TesselGroupTitle { text: gallery.g.segmented }
            TesselCard {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 10
                    TesselSegmented {
                        objectName: "sampleSegmented"
                        selection: gallery.segment
                        onSelectionChanged: gallery.segment = selection
                        options: [{ value: 0, label: gallery.g.segmentAll },
                                  { value: 1, label: gallery.g.segmentNeedsYou },
                                  { value: 2, label: gallery.g.segmentSynced }]
                    }
                    TesselInput {
                        objectName: "sampleInput"
                        text: gallery.input
                        onTextEdited: gallery.input = text
                        placeholderText: gallery.g.input
                        mono: false
                        secure: false
                    }
                }
            }
            TesselGroupTitle { text: gallery.g.nesting }
            NestCard {
                level: "outer"
                on: false
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "outerFrameText"
                        text: gallery.g.outerFrame
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: gallery.p.ink
                        bottomPadding: 8
                    }
                    NestCard {
                        level: "mid"
                        on: false
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                objectName: "midFrameText"
                                text: gallery.g.midFrame
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: gallery.p.ink
                                bottomPadding: 8
                            }
                            NestCard {
                                level: "inner"
                                on: false
                                Text {
                                    objectName: "innerFrameText"
                                    text: gallery.g.innerFrame
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: gallery.p.muted
                                }
                            }
                        }
                    }
                }
            }
            TesselGroupTitle { text: gallery.g.links }
            TesselCard {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.margins: 14
                    spacing: 10
                    TesselLink { text: gallery.g.link; danger: false }
                    TesselLink { text: gallery.g.dangerLink; danger: true }
                    RowLayout {
                        spacing: 8
                        TesselBackButton {}
                        Text {
                            objectName: "backText"
                            text: gallery.g.back
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: gallery.p.ink2
                        }
                    }
                }
            }
        }
    }
}
