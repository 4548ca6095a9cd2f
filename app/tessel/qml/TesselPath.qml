import QtQuick
import Tessel

// A path in the kit's path style: monospaced, muted.
Text {
    textFormat: Text.PlainText
    font.family: "monospace"
    font.pixelSize: 12
    color: Tessel.palette.muted
    bottomPadding: 4
}
