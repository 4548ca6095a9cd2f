import QtQuick

// A list of drawn rows inside a scroller that it does not scroll itself:
// it makes only the rows in view of viewport (the scroller the list sits at
// the top of, when it has one) and a few beyond its edges, made ahead; all
// of them without one. Its height is the viewport's, with the rows drawn
// below its own bottom down to the view's; its contentHeight is as tall as
// its rows, which is what whatever holds the list should be.
ListView {
    id: list
    property Flickable viewport: null
    // The top of the viewport's view, in the list's terms.
    readonly property real viewTop: viewport ? Math.max(0, viewport.contentY) : 0

    // No height follows the list's estimate of its rows, which follows the
    // height.
    height: viewport ? Math.max(1, viewport.height) : Math.max(1, contentHeight)
    // Its first row stays at its top, also when the list moves its origin
    // as it learns its rows' heights (a handler: the move comes while the
    // list lays out).
    interactive: false
    onOriginYChanged: if (contentY !== originY) contentY = originY
    displayMarginBeginning: -Math.floor(viewTop)
    displayMarginEnd: Math.ceil(viewTop)
    cacheBuffer: 120
}
