import QtQuick

// The application's icon as a square of size; blank when there is none.
Item {
    property real size: 48
    property url source: ""

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Image {
        anchors.fill: parent
        source: parent.source
        visible: source != ""
        fillMode: Image.Stretch
    }
}
