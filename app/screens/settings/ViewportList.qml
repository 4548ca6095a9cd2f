import QtQuick
import Fernwick.Settings

// A list of drawn rows inside a scroller that it does not scroll itself:
// its header, then the rows of model, each made from delegate only while
// it is in view of viewport (the scroller the list sits at the top of, when
// it has one) or a little beyond its edges; all of them without one. Each
// row keeps its height once made (RowColumn), so the list comes to rest
// wherever the scroller goes. contentHeight is as tall as the header and
// the rows, which is what whatever holds the list should be; count is the
// number of rows.
Item {
    id: list
    property Flickable viewport: null
    property alias model: rows.model
    property alias delegate: rows.delegate
    property Component header: null
    readonly property alias count: rows.count
    readonly property real contentHeight: top.height + rows.implicitHeight

    height: contentHeight

    Loader {
        id: top
        width: list.width
        sourceComponent: list.header
    }
    RowColumn {
        id: rows
        y: top.height
        width: list.width
        viewport: list.viewport
    }
}
