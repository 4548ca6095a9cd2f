import QtQuick
import QtQuick.Layouts
import Tessel

// The welcome window's content, 600 wide: the film (or, without it, an
// amber document tile) in an 88 square, the headline, four cells of what
// the app does in two columns, the two buttons and the hint that the app
// stays in the tray, with the tray's icon when one is given. It reads
// nothing from the model: film (the animation's whole HTML text) and
// trayIcon (an image address) come from whoever builds it, and each button
// only emits its signal.
Item {
    id: view
    // The film's HTML text; anything else shows the tile.
    property var film: undefined
    // The tray icon's address; empty shows the hint's text alone.
    property string trayIcon: ""
    signal openFile()
    signal openDashboard()

    readonly property var p: Tessel.palette
    readonly property bool hasFilm: typeof film === "string" && film !== ""
    readonly property bool filmShown: hasFilm && filmLoader.status === Loader.Ready

    implicitWidth: 600
    implicitHeight: column.implicitHeight + 32 + 26

    ColumnLayout {
        id: column
        x: 40
        y: 32
        width: 600 - 80
        spacing: 0

        Item {
            objectName: "iconArea"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 88
            Layout.preferredHeight: 88
            Layout.bottomMargin: 12
            // The film module ships with the app's web engine; where it is
            // not there, the tile stands in.
            Loader {
                id: filmLoader
                objectName: "film"
                anchors.fill: parent
                active: view.hasFilm
                Component.onCompleted: if (view.hasFilm) setSource("qrc:/qt/qml/Film/FilmView.qml", { html: view.film })
            }
            Squircle {
                objectName: "filmTile"
                anchors.centerIn: parent
                visible: !view.filmShown
                tint: "amber"
                symbol: "doc"
                size: "extraLarge"
            }
        }

        Text {
            objectName: "headline"
            Layout.fillWidth: true
            Layout.bottomMargin: 22
            text: Strings.Welcome.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 24
            font.bold: true
            color: view.p.ink
        }

        GridLayout {
            id: grid
            objectName: "capabilities"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(516, column.width)
            Layout.maximumWidth: 516
            Layout.bottomMargin: 34
            columns: 2
            rowSpacing: 12
            columnSpacing: 32
            Repeater {
                model: [{ tint: "sky", symbol: "doc.on.doc", text: Strings.Welcome.versionsTitle },
                        { tint: "cobalt", symbol: "doc", text: Strings.Welcome.filesTitle },
                        { tint: "amber", symbol: "terminal", text: Strings.Welcome.moreTitle },
                        { tint: "plum", symbol: "sparkles", text: Strings.Welcome.localTitle }]
                RowLayout {
                    required property var modelData
                    objectName: "capability"
                    Layout.fillWidth: true
                    Layout.preferredWidth: (grid.width - grid.columnSpacing) / 2
                    Layout.minimumWidth: 10
                    Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                    spacing: 10
                    Squircle {
                        Layout.alignment: Qt.AlignVCenter
                        tint: modelData.tint
                        symbol: modelData.symbol
                        size: "medium"
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pointSize: 10.125  // 13.5 pixels
                        font.weight: Font.Medium
                        color: view.p.ink
                    }
                }
            }
        }

        RowLayout {
            id: buttons
            objectName: "buttons"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(420, column.width)
            Layout.maximumWidth: 420
            spacing: 10
            TesselButton {
                objectName: "openFile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "plain"
                text: Strings.Welcome.openFile
                onClicked: view.openFile()
            }
            TesselButton {
                objectName: "openDashboard"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "primary"
                text: Strings.Welcome.openDashboard
                onClicked: view.openDashboard()
            }
        }

        RowLayout {
            objectName: "trayHint"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            spacing: 6
            Text {
                text: Strings.Welcome.menuBarHint
                textFormat: Text.PlainText
                font.pointSize: 9.375  // 12.5 pixels
                color: view.p.muted
            }
            Image {
                objectName: "trayIcon"
                visible: view.trayIcon !== ""
                source: view.trayIcon
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                sourceSize: Qt.size(32, 32)
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }
    }
}
