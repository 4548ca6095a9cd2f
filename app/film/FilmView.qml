import QtQuick
import QtWebEngine

// Plays a short self-contained HTML film on a transparent web view: the
// page's transparent areas show what lies behind it. The film is loaded
// once, with no base address, into an off-the-record profile, so nothing it
// stores outlives the view or reaches the disk. Clicked links are refused;
// the film's own scripts may move it. Without html the view stays empty.
WebEngineView {
    id: film
    // The film's whole HTML document; undefined plays nothing.
    property var html: undefined

    backgroundColor: "transparent"
    profile: WebEngineProfile {
        offTheRecord: true
    }
    onNavigationRequested: function(request) {
        if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
            request.reject()
        else
            request.accept()
    }
    Component.onCompleted: {
        if (typeof html === "string")
            loadHtml(html)
    }
}
