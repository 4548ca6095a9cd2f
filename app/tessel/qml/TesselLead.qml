import QtQuick
import QtQuick.Layouts
import Tessel

// The explanatory paragraph under a dialog's title: all the width, every
// line shown.
Text {
    Layout.fillWidth: true
    textFormat: Text.StyledText
    wrapMode: Text.Wrap
    font.pixelSize: 13
    lineHeightMode: Text.FixedHeight
    lineHeight: fontMetrics.lineSpacing + 3
    color: Tessel.palette.ink2
    FontMetrics {
        id: fontMetrics
        font.pixelSize: 13
    }
}
