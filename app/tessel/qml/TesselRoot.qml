import QtQuick
import Tessel

// The root of every kit window: picks the palette from the desktop's scheme
// for everything below it and fills itself with the window colour. With
// fillsWindow it takes its parent's whole area; otherwise it keeps the size
// of its content.
Rectangle {
    id: root
    property bool fillsWindow: true
    property bool dark: TesselScheme.dark
    default property alias content: holder.data

    Tessel.dark: dark
    color: Tessel.palette.win
    anchors.fill: fillsWindow && parent ? parent : undefined
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
}
