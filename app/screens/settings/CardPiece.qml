import QtQuick
import Tessel

// The piece of a plain card behind one of its rows, when the card is drawn
// a row at a time: the card's rounded top behind its first row, its bottom
// behind its last, its sides between.
Item {
    id: piece
    property bool first: false
    property bool last: false
    readonly property var p: Tessel.palette

    clip: !(first && last)
    Rectangle {
        y: piece.first ? 0 : -12
        width: piece.width
        height: piece.height + (piece.first ? 0 : 12) + (piece.last ? 0 : 12)
        radius: 10
        color: piece.p.card
        border.width: 1
        border.color: piece.p.cardBorder
    }
}
