import QtQuick
import Tessel

// A named symbol of the kit painted in one colour, size pixels square (the
// font size it stands beside).
Image {
    property string name
    property color color: Tessel.foreground
    property real size: 13

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size), Math.ceil(size))
    source: name ? "image://tesselsymbol/" + name + "?" + color : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
